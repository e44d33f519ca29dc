/*
 * Exercises the whole paste cycle on fakes, from key chords and saving the clipboard to the
 * commands that run on a worker lane. A paste saves what the clipboard holds, puts its text there,
 * sends the chord and leaves a record of the pasted text and the saved content in a one-place
 * slot. A restore takes that record out, waits, and writes the saved content back only if the
 * clipboard still holds the pasted text. The free-function tests replace the wait with a callback,
 * so they can change the clipboard in the middle of it; the command tests use a real lane and
 * real, mostly short, delays.
 */
#include "paste/paste_flow.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <numeric>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/serial_worker.hpp"
#include "paste/commands.hpp"
#include "paste/fakes.hpp"
#include "support/recorded_reply.hpp"

namespace paste {
namespace {

using namespace std::chrono_literals;
using std::chrono::milliseconds;
using testing::FakeClipboard;
using testing::FakeKeys;

const ClipboardImage kImage{"image/png", {0x89, 'P', 'N', 'G', 1, 2, 3}};
const FileList kFiles{"/home/ada/report.pdf", "/home/ada/photo one.jpg"};

// Written out key by key and not built with build_key_chord_inputs, so that comparing the two
// checks the builder.
std::vector<KeyInput> paste_chord() {
  return {{kKeysymControlL, true}, {kKeysymV, true}, {kKeysymV, false}, {kKeysymControlL, false}};
}

// What paste_restore does across the paste lane, in one place: take the record, wait, restore.
void restore_clipboard_later(Clipboard& clipboard, SavedClipboardSlot& slot,
                             const std::function<void(milliseconds)>& sleep) {
  // Taking the record empties the slot before the wait starts. A second restore then finds nothing
  // to do, and a paste made during the wait can leave its own record without disturbing this one.
  auto record = slot.take();
  if (!record) return;
  sleep(kRestoreDelay);
  // The comparison has to come after the wait, because the wait is when the user or another paste
  // may change the clipboard.
  restore_if_unchanged(clipboard, *record);
}

TEST(KeyChords, PressInOrderThenReleaseInReverse) {
  EXPECT_EQ(build_key_chord_inputs(PASTE_CHORD), paste_chord());
  std::vector<KeyInput> return_chord = {{kKeysymReturn, true}, {kKeysymReturn, false}};
  EXPECT_EQ(build_key_chord_inputs(RETURN_CHORD), return_chord);
  // Three different keys make the order visible: down 1, 2, 3, then up 3, 2, 1. No keys at all
  // give no events, and not an error.
  std::vector<std::uint32_t> three = {1, 2, 3};
  std::vector<KeyInput> expected = {{1, true},  {2, true},  {3, true},
                                    {3, false}, {2, false}, {1, false}};
  EXPECT_EQ(build_key_chord_inputs(three), expected);
  EXPECT_TRUE(build_key_chord_inputs({}).empty());
}

// Only one kind is saved, tried in the order files, text, image. An empty file list is passed
// over, but an empty text counts and hides the image behind it. A clipboard that cannot be reached
// is saved just like an empty one.
TEST(SaveClipboard, TakesTheFirstKindThatReads) {
  struct Case {
    const char* name;
    std::optional<FileList> files;
    std::optional<std::string> text;
    std::optional<ClipboardImage> image;
    bool reachable;
    SavedClipboard expected;
  };
  const Case cases[] = {
      {"files win over text", kFiles, "report.pdf", std::nullopt, true, SavedFiles{kFiles}},
      {"an empty file list is no file list", FileList{}, "t", std::nullopt, true, SavedText{"t"}},
      {"text wins over an image", std::nullopt, "caption", kImage, true, SavedText{"caption"}},
      {"an empty text is a text", std::nullopt, "", kImage, true, SavedText{""}},
      {"image alone", std::nullopt, std::nullopt, kImage, true, SavedImage{kImage}},
      {"nothing", std::nullopt, std::nullopt, std::nullopt, true, SavedEmpty{}},
      {"unreachable", kFiles, "t", kImage, false, SavedEmpty{}},
  };
  for (const auto& c : cases) {
    FakeClipboard clipboard;
    clipboard.files = c.files;
    clipboard.text = c.text;
    clipboard.image = c.image;
    clipboard.reachable = c.reachable;
    EXPECT_EQ(save_clipboard(clipboard), c.expected) << c.name;
  }
}

// Paste, then restore: the clipboard holds exactly the saved kind again, and nothing else.
TEST(PasteCycle, EachSavedKindComesBack) {
  // The first three optionals are what the clipboard holds before the paste, the last three what
  // it must hold after the restore. Where two kinds were there before, just the saved one returns.
  struct Case {
    const char* name;
    std::optional<FileList> files;
    std::optional<std::string> text;
    std::optional<ClipboardImage> image;
    std::optional<FileList> files_after;
    std::optional<std::string> text_after;
    std::optional<ClipboardImage> image_after;
  };
  const Case cases[] = {
      {"text", std::nullopt, "hello", std::nullopt, std::nullopt, "hello", std::nullopt},
      {"text beside an image: only the text", std::nullopt, "hello", kImage, std::nullopt, "hello",
       std::nullopt},
      {"image", std::nullopt, std::nullopt, kImage, std::nullopt, std::nullopt, kImage},
      {"files beside their names as text", kFiles, "names", std::nullopt, kFiles, std::nullopt,
       std::nullopt},
      {"empty stays empty", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
       std::nullopt},
  };
  for (const auto& c : cases) {
    FakeClipboard clipboard;
    FakeKeys keys;
    SavedClipboardSlot slot;
    clipboard.files = c.files;
    clipboard.text = c.text;
    clipboard.image = c.image;

    paste_via_clipboard(clipboard, keys, slot, "Quillo dictated this");
    EXPECT_EQ(clipboard.text, "Quillo dictated this") << c.name;
    // Placing the text replaces every format. A leftover image or file list could be picked by the
    // receiving application in place of the text.
    EXPECT_FALSE(clipboard.image || clipboard.files) << c.name;
    ASSERT_EQ(keys.chords.size(), 1u) << c.name;
    // No chord was passed to the paste, so this also fixes Ctrl+V as the default.
    EXPECT_EQ(keys.chords[0], paste_chord()) << c.name;

    std::vector<milliseconds> slept;
    // The callback notes the delay and returns at once, so the test takes no real time yet still
    // proves there was a single wait of kRestoreDelay.
    restore_clipboard_later(clipboard, slot, [&](milliseconds d) { slept.push_back(d); });
    EXPECT_EQ(slept, std::vector<milliseconds>{kRestoreDelay}) << c.name;
    EXPECT_EQ(clipboard.files, c.files_after) << c.name;
    EXPECT_EQ(clipboard.text, c.text_after) << c.name;
    EXPECT_EQ(clipboard.image, c.image_after) << c.name;
  }
}

// The rule protects whatever was copied in the meantime. The match is exact: "pasted " with a
// trailing space already counts as the user's own copy. A clipboard emptied during the wait stays
// empty, and one that cannot be read is left as it is.
TEST(Restore, WritesBackOnlyWhenThePastedTextIsStillThere) {
  struct Case {
    const char* name;
    // Runs in place of the sleep, after the record was taken and before the clipboard is compared.
    // A plain function pointer is enough because the lambdas capture nothing.
    void (*during_wait)(FakeClipboard&);
    std::optional<std::string> text_after;
    std::optional<ClipboardImage> image_after;
  };
  const Case cases[] = {
      {"unchanged", [](FakeClipboard&) {}, "before", std::nullopt},
      {"the user copied a text", [](FakeClipboard& c) { c.set_text("user copy"); }, "user copy",
       std::nullopt},
      {"the user copied the same text plus a space",
       [](FakeClipboard& c) { c.set_text("pasted "); }, "pasted ", std::nullopt},
      {"the user copied an image", [](FakeClipboard& c) { c.set_image(kImage); }, std::nullopt,
       kImage},
      {"the clipboard was emptied", [](FakeClipboard& c) { c.clear(); }, std::nullopt,
       std::nullopt},
      {"the clipboard cannot be read", [](FakeClipboard& c) { c.reachable = false; }, "pasted",
       std::nullopt},
  };
  for (const auto& c : cases) {
    FakeClipboard clipboard;
    FakeKeys keys;
    SavedClipboardSlot slot;
    clipboard.text = "before";
    paste_via_clipboard(clipboard, keys, slot, "pasted");
    restore_clipboard_later(clipboard, slot, [&](milliseconds) { c.during_wait(clipboard); });
    clipboard.reachable = true;
    EXPECT_EQ(clipboard.text, c.text_after) << c.name;
    EXPECT_EQ(clipboard.image, c.image_after) << c.name;
  }
}

TEST(Restore, WithoutARecordReturnsAtOnce) {
  FakeClipboard clipboard;
  SavedClipboardSlot slot;
  clipboard.text = "mine";
  bool slept = false;
  restore_clipboard_later(clipboard, slot, [&](milliseconds) { slept = true; });
  EXPECT_FALSE(slept);
  // The fake counts replacements made through its methods; setting the text field directly, as
  // above, does not count.
  EXPECT_EQ(clipboard.writes, 0);
}

// The text put back by hand matches the used record again. Had that record stayed in the slot, the
// second restore would have waited and overwritten it with "mine".
TEST(Restore, TwoRestoresAfterOnePasteRestoreOnce) {
  FakeClipboard clipboard;
  FakeKeys keys;
  SavedClipboardSlot slot;
  clipboard.text = "mine";
  paste_via_clipboard(clipboard, keys, slot, "pasted");
  int sleeps = 0;
  auto sleep = [&](milliseconds) { ++sleeps; };
  restore_clipboard_later(clipboard, slot, sleep);
  clipboard.set_text("pasted");  // as if pasted again by hand: the second restore must not act
  restore_clipboard_later(clipboard, slot, sleep);
  EXPECT_EQ(sleeps, 1);
  EXPECT_EQ(clipboard.text, "pasted");
}

// Sending the chord after a failed write would paste the old clipboard content into the user's
// window.
TEST(Paste, TextThatCannotBePlacedTypesAndStoresNothing) {
  FakeClipboard clipboard;
  FakeKeys keys;
  SavedClipboardSlot slot;
  clipboard.text = "first";
  paste_via_clipboard(clipboard, keys, slot, "one");  // leaves a record that is never restored

  clipboard.accepts_text = false;
  paste_via_clipboard(clipboard, keys, slot, "two");
  EXPECT_EQ(keys.chords.size(), 1u);
  auto record = slot.take();
  ASSERT_TRUE(record);
  // The earlier record must survive the failed paste whole. Storing one before the write was known
  // to work would leave "two" here, with "one" as the saved content, and "first" would be lost.
  EXPECT_EQ(record->text, "one");
  EXPECT_EQ(record->saved, SavedClipboard{SavedText{"first"}});
}

// An empty text on the clipboard differs from no text: the restore reads "", finds it equal to the
// pasted "", and brings the image back.
TEST(Paste, EmptyTextIsPastedAndRestored) {
  FakeClipboard clipboard;
  FakeKeys keys;
  SavedClipboardSlot slot;
  clipboard.image = kImage;
  paste_via_clipboard(clipboard, keys, slot, "");
  EXPECT_EQ(clipboard.text, "");
  EXPECT_EQ(keys.chords.size(), 1u);
  restore_clipboard_later(clipboard, slot, [](milliseconds) {});
  EXPECT_EQ(clipboard.image, kImage);
  EXPECT_FALSE(clipboard.text);
}

// A second paste during a restore's wait: the waiting restore finds another text and does nothing;
// the next restore brings back the first pasted text, which is what the second paste saved.
TEST(Paste, PasteDuringTheWaitChainsTheRecords) {
  FakeClipboard clipboard;
  FakeKeys keys;
  SavedClipboardSlot slot;
  clipboard.text = "user";
  paste_via_clipboard(clipboard, keys, slot, "first");
  // The first record ("first", saved "user") is already out of the slot when the second paste
  // stores its own ("second", saved "first"). The waiting restore compares "second" with "first"
  // and writes nothing, and "user" is gone with its record.
  restore_clipboard_later(
      clipboard, slot, [&](milliseconds) { paste_via_clipboard(clipboard, keys, slot, "second"); });
  EXPECT_EQ(clipboard.text, "second");
  restore_clipboard_later(clipboard, slot, [](milliseconds) {});
  EXPECT_EQ(clipboard.text, "first");
}

// The slot holds one record and does not queue. After both pastes it contains the pasted text
// "second" with "first" as the saved content, so a single restore goes back one step.
TEST(SavedSlot, ANewPasteReplacesAnUnrestoredRecord) {
  FakeClipboard clipboard;
  FakeKeys keys;
  SavedClipboardSlot slot;
  clipboard.text = "user";
  paste_via_clipboard(clipboard, keys, slot, "first");
  paste_via_clipboard(clipboard, keys, slot, "second");
  restore_clipboard_later(clipboard, slot, [](milliseconds) {});
  EXPECT_EQ(clipboard.text, "first");  // the user's "user" went with the discarded record
  EXPECT_FALSE(slot.take());
}

// The command bodies, on fakes and a lane of their own with a short restore delay.
class PasteCommands : public ::testing::Test {
 protected:
  // Runs paste_restore on the lane, as the program does, and answers its reply.
  std::shared_ptr<testsupport::RecordedReply> start_restore() {
    // The job on the lane and the caller share ownership of the reply, so it stays alive until the
    // later of the two is done with it.
    auto answer = std::make_shared<testsupport::RecordedReply>();
    lane.post([this, answer] { paste_restore(paste, answer->reply()); });
    return answer;
  }
  shell::Answer restore() { return start_restore()->wait().value(); }
  shell::Answer paste_text(const std::string& text) {
    // The method hides the free function of the same name, so the call has to name the namespace.
    // The data member called paste does not get in the way, since a name before :: is looked up
    // among namespaces and types only.
    return paste::paste_text(paste, std::chrono::steady_clock::now(), text);
  }
  // Waits until every job posted so far has run.
  void drain() {
    testsupport::RecordedReply done;
    lane.post([&] { done.reply().answer(shell::Answer::value()); });
    ASSERT_TRUE(done.wait());
  }

  FakeClipboard clipboard;
  FakeKeys keys;
  common::SerialWorker lane{"paste-lane"};
  // Built from the three members above, so it has to stay below them: members are initialized in
  // the order of their declaration. The 50 ms is the restore delay, short enough for a test and
  // long enough to measure.
  Paste paste{clipboard, keys, lane, 50ms};
};

bool is_null_answer(const shell::Answer& a) {
  return a.kind == shell::Answer::Kind::json && a.json.is_null();
}

TEST_F(PasteCommands, AnswerAndDriveTheRecord) {
  clipboard.text = "hello";
  auto pasted = paste_text("Quillo dictated this");
  // The paste answers when its steps were done, in milliseconds after the call.
  ASSERT_TRUE(pasted.json.contains("clipboardSet") && pasted.json.contains("chordSent"));
  EXPECT_GE(pasted.json["clipboardSet"].get<double>(), 0.0);
  // Both times count from the same start, so the chord can never be earlier than the clipboard
  // write it depends on.
  EXPECT_GE(pasted.json["chordSent"].get<double>(), pasted.json["clipboardSet"].get<double>());
  EXPECT_EQ(clipboard.text, "Quillo dictated this");
  EXPECT_TRUE(is_null_answer(paste_return(paste)));
  // The paste sent the first chord and paste_return the second; Return is a command of its own and
  // not part of the paste.
  ASSERT_EQ(keys.chords.size(), 2u);
  EXPECT_EQ(keys.chords[1], build_key_chord_inputs(RETURN_CHORD));
  EXPECT_EQ(clipboard.text, "Quillo dictated this");  // Return leaves the clipboard alone
  auto started = std::chrono::steady_clock::now();
  EXPECT_TRUE(is_null_answer(restore()));
  EXPECT_GE(std::chrono::steady_clock::now() - started, 50ms);  // the restore waited its delay
  EXPECT_EQ(clipboard.text, "hello");
  EXPECT_TRUE(is_null_answer(restore()));  // nothing left: answered at once, nothing written
  EXPECT_EQ(clipboard.text, "hello");
}

// The paste's record is still in the slot after the write. It does no harm, because the restore
// finds a text other than "dictated" and leaves it alone.
TEST_F(PasteCommands, ClipboardWriteIsNeverUndone) {
  clipboard.text = "hello";
  paste_text("dictated");
  EXPECT_TRUE(is_null_answer(clipboard_write(paste, "copied from the overlay")));
  restore();
  EXPECT_EQ(clipboard.text, "copied from the overlay");

  // Without a paste before it, a write stores nothing to restore.
  clipboard_write(paste, "again");
  EXPECT_FALSE(paste.saved.take());
  EXPECT_EQ(clipboard.text, "again");
}

// A failed clipboard does not turn into an error answer. The paste reports success with an empty
// object, so a caller can tell what was done only by which times are present; the write and the
// restore answer null as usual.
TEST_F(PasteCommands, FailuresStillAnswer) {
  clipboard.reachable = false;
  auto pasted = paste_text("x");
  EXPECT_TRUE(pasted.ok() && pasted.json.empty());  // no step was done
  EXPECT_TRUE(keys.chords.empty());
  EXPECT_TRUE(is_null_answer(clipboard_write(paste, "y")));
  EXPECT_TRUE(is_null_answer(restore()));
}

// The restore's wait holds up no paste job: a write posted during the wait runs before the
// restore, which then leaves the written text in place.
TEST_F(PasteCommands, TheRestoresWaitHoldsUpNoPasteJob) {
  clipboard.text = "hello";
  paste_text("dictated");
  // Set before the restore is posted, and longer than the 5 s allowed for the write below. If the
  // wait blocked the lane, the write could not answer in time.
  paste.restore_delay = 10s;
  auto restored = start_restore();
  testsupport::RecordedReply written;
  lane.post([&] { written.reply().answer(clipboard_write(paste, "written during the wait")); });
  EXPECT_TRUE(written.wait(5s)) << "the write waited behind the restore";
  // Shows that the write really ran during the wait and not after a restore that had already
  // finished.
  EXPECT_FALSE(restored->answered());
  EXPECT_EQ(clipboard.text, "written during the wait");
}

}  // namespace
}  // namespace paste
