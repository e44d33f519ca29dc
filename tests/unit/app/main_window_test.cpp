/*
 * Checks the shell's window, tray and deep-link handlers, along with the helpers for link
 * arguments, instance handover and accelerator texts. The handler tests pass in a FakeApp, call
 * one handler with a label, menu id or JSON payload, and read back what the fake recorded. The
 * helper tests need no application and compare returned values directly. Refused input is as much
 * a subject here as accepted input: an empty result or an untouched fake is the expected outcome
 * in many cases.
 */
#include "app/main_window.hpp"

#include <gdk/gdk.h>
#include <gtest/gtest.h>

#include "shell/instance.hpp"
#include "shell/tray.hpp"

namespace {

// Records what the handlers ask of the application.
struct FakeApp final : shell::ShellHandle {
  std::vector<std::string> emitted;  // "label|name|payload"
  int ui_work = 0;
  // Stays empty until exit_app runs, so a test can tell "never asked to quit" from a quit with
  // code 0.
  std::optional<int> exit_code;
  bool emit_event(const std::string& name, const shell::Json& payload) override {
    // A broadcast has no label, so "*" takes its place; a handler that broadcast instead of
    // addressing main would fail the comparison with "main|...".
    emitted.push_back("*|" + name + "|" + payload.dump());
    return true;
  }
  bool emit_event_to(const std::string& label, const std::string& name,
                     const shell::Json& payload) override {
    emitted.push_back(label + "|" + name + "|" + payload.dump());
    return true;
  }
  // The job is counted and dropped, so no real window is needed, but tests can see only that work
  // was scheduled, not what it would do.
  void run_on_ui_loop(std::function<void()>) override { ++ui_work; }
  std::filesystem::path application_data_directory() const override { return "/nonexistent"; }
  void exit_app(int code) override { exit_code = code; }
  void restart_app() override {}
};

TEST(MainWindow, OnlyACloseOfMainIsIntercepted) {
  auto app = std::make_shared<FakeApp>();
  EXPECT_TRUE(app::on_main_window_event(app, "main", shell::WindowEvent::close_requested));
  // "mainx" and "Main" pin down an exact, case-sensitive match of the whole label.
  for (const char* label : {"overlay", "guides", "mainx", "Main", ""})
    EXPECT_FALSE(app::on_main_window_event(app, label, shell::WindowEvent::close_requested))
        << label;
}

TEST(MainWindow, TrayItemsOpenAndQuitOthersDoNothing) {
  auto app = std::make_shared<FakeApp>();
  app::on_tray_menu_event(app, "open");
  EXPECT_EQ(app->ui_work, 1);  // restore, show and focus, on the UI loop
  EXPECT_FALSE(app->exit_code);
  app::on_tray_menu_event(app, "settings");
  app::on_tray_menu_event(app, "");
  // The count accumulates over the test, so a value still at 1 shows that neither unknown id
  // scheduled anything.
  EXPECT_EQ(app->ui_work, 1);
  EXPECT_FALSE(app->exit_code);
  app::on_tray_menu_event(app, "quit");
  EXPECT_EQ(app->exit_code, 0);
}

TEST(DeepLinks, ForwardsWellFormedListsToMainOnly) {
  struct Case {
    const char* payload;
    const char* sent;  // nullptr: dropped
  };
  // A list is forwarded whole or not at all: one bad entry drops the good ones beside it. An empty
  // list still counts as well formed, while a bare string or an object does not.
  const Case cases[] = {
      {R"(["quillo://auth-callback?code=abc"])",
       R"(main|deep-link|["quillo://auth-callback?code=abc"])"},
      {R"(["quillo://open","https://x.example/a"])",
       R"(main|deep-link|["quillo://open","https://x.example/a"])"},
      {R"([])", R"(main|deep-link|[])"},
      {R"("quillo://open")", nullptr},
      {R"({"url":"quillo://open"})", nullptr},
      {R"(["quillo://open","not a url"])", nullptr},
      {R"(["quillo://open",1])", nullptr},
  };
  for (const auto& tc : cases) {
    auto app = std::make_shared<FakeApp>();
    app::forward_deep_links(app, shell::Json::parse(tc.payload));
    if (tc.sent)
      EXPECT_EQ(app->emitted, std::vector<std::string>{tc.sent}) << tc.payload;
    else
      EXPECT_TRUE(app->emitted.empty()) << tc.payload;
  }
}

TEST(DeepLinks, ArgumentsOfARegisteredSchemeOnly) {
  const std::vector<std::string> schemes = {"quillo"};
  EXPECT_EQ(shell::deep_link_url("quillo://auth-callback?code=x", schemes),
            "quillo://auth-callback?code=x");
  // The scheme matches whatever its case and comes back in lower case.
  EXPECT_EQ(shell::deep_link_url("QUILLO://open", schemes), "quillo://open");
  for (const char* other : {"https://example.com", "not a url", "", "/home/user/file", "quillo"})
    EXPECT_FALSE(shell::deep_link_url(other, schemes)) << other;
}

TEST(SingleInstance, HandoverRoundTripsAndRefusesDamage) {
  shell::Handover handover{"/home/u/dir with blanks", {"quillo://x?a=1&b=2", "", "zoë 日本"}};
  std::string message = shell::encode_handover(handover);
  auto decoded = shell::decode_handover(message);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->working_directory, handover.working_directory);
  EXPECT_EQ(decoded->args, handover.args);

  auto none = shell::decode_handover(shell::encode_handover({"/", {}}));
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->args.empty());

  // Covers each proper prefix, the empty one included, so a message cut short can't pass for a
  // shorter argument list.
  for (std::size_t cut = 0; cut < message.size(); ++cut)
    EXPECT_FALSE(shell::decode_handover(message.substr(0, cut))) << cut;
  EXPECT_FALSE(shell::decode_handover(message + "x"));
  EXPECT_FALSE(shell::decode_handover(std::string("\xff\xff\xff\xff", 4)));
}

TEST(Tray, AcceleratorTexts) {
  auto quit = shell::parse_accelerator("CmdOrCtrl+Q");
  ASSERT_TRUE(quit);
  // The key is the lower-case one although the text says "Q"; Shift is reported only when the text
  // names it.
  EXPECT_EQ(quit->key, static_cast<unsigned>('q'));
  EXPECT_EQ(quit->modifiers, static_cast<unsigned>(GDK_CONTROL_MASK));
  auto shifted = shell::parse_accelerator("Ctrl+Shift+F5");
  ASSERT_TRUE(shifted);
  EXPECT_EQ(shifted->modifiers, static_cast<unsigned>(GDK_CONTROL_MASK | GDK_SHIFT_MASK));
  for (const char* bad : {"", "Hyper+Q", "Ctrl+", "Ctrl+NoSuchKey"})
    EXPECT_FALSE(shell::parse_accelerator(bad)) << bad;
}

}  // namespace
