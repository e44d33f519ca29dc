// The page link's frames, as the network thread and the page bridge cut and read them.
#include <gtest/gtest.h>

#include <vector>

#include "shell/page_link_wire.hpp"

namespace page_link = shell::page_link;

namespace {

// Takes ints so that tests can list values such as 0xff or character literals without a cast; a
// braced list of bytes would reject non-constant ints as narrowing.
std::vector<std::uint8_t> bytes(std::initializer_list<int> values) {
  std::vector<std::uint8_t> out;
  for (int v : values) out.push_back(static_cast<std::uint8_t>(v));
  return out;
}

}  // namespace

TEST(PageLink, FramesSurviveAnyCutOfTheStream) {
  // Zero and bytes above 0x7f are included, so a reader that stops at a zero or sign-extends a
  // byte would fail.
  const auto payload = bytes({0, 1, 2, 0xff, 0x80});
  std::vector<std::uint8_t> stream;
  for (std::uint64_t i = 0; i < 3; ++i) {
    auto frame = page_link::encode(page_link::ChannelMessage{7, i, payload});
    stream.insert(stream.end(), frame.begin(), frame.end());
  }
  // A connection number of 2^40 does not fit in 32 bits; cut down to that width it would become 0.
  auto send =
      page_link::encode(page_link::WebSocketSend{1ull << 40, 3, 1001, bytes({'b', 'y', 'e'})});
  stream.insert(stream.end(), send.begin(), send.end());

  // Every cut size from one byte to the whole stream yields the same frames, in order.
  for (std::size_t cut = 1; cut <= stream.size(); ++cut) {
    // A new reader for each cut size, so no bytes left over from the previous round can help or
    // harm this one.
    page_link::FrameReader reader;
    std::vector<std::uint64_t> indexes;
    std::optional<page_link::WebSocketSend> last;
    for (std::size_t at = 0; at < stream.size(); at += cut) {
      // The last piece may be shorter than the cut: ten bytes cut by four arrive as 4, 4 and 2.
      reader.add(std::span(stream).subspan(at, std::min(cut, stream.size() - at)));
      // One added piece can complete several frames or none, so the reader is drained before more
      // bytes go in.
      while (auto frame = reader.next()) {
        if (frame->type == page_link::FrameType::channel_message) {
          auto m = page_link::read_channel_message(frame->body);
          ASSERT_TRUE(m);
          EXPECT_EQ(m->channel, 7u);
          EXPECT_EQ(std::vector(m->bytes.begin(), m->bytes.end()), payload);
          indexes.push_back(m->index);
        } else {
          last = page_link::read_websocket_send(frame->body);
          ASSERT_TRUE(last);
          EXPECT_EQ(last->connection, 1ull << 40);
          EXPECT_EQ(last->kind, 3);
          EXPECT_EQ(last->close_code, 1001);
          EXPECT_EQ(std::vector(last->payload.begin(), last->payload.end()),
                    bytes({'b', 'y', 'e'}));
        }
      }
    }
    EXPECT_EQ(indexes, (std::vector<std::uint64_t>{0, 1, 2})) << "cut " << cut;
    EXPECT_TRUE(last) << "cut " << cut;
    EXPECT_FALSE(reader.broken());
  }
}

TEST(PageLink, ALengthNoFrameCanHaveBreaksTheLink) {
  for (std::uint32_t length : {0u, static_cast<std::uint32_t>(page_link::kMaxFrameBody + 2)}) {
    page_link::FrameReader reader;
    // The length is written as four bytes, lowest first, so 256 would be 0, 1, 0, 0. One further
    // byte follows and no body, which means the length has to be judged from the header alone.
    auto header =
        bytes({static_cast<int>(length & 0xff), static_cast<int>((length >> 8) & 0xff),
               static_cast<int>((length >> 16) & 0xff), static_cast<int>(length >> 24), 1});
    reader.add(header);
    // An unfinished frame also yields nothing, so this result alone proves little; broken() is
    // what tells a bad length from a short read.
    EXPECT_FALSE(reader.next());
    EXPECT_TRUE(reader.broken()) << length;
  }
  // Bodies too short for their type are not read as one.
  EXPECT_FALSE(page_link::read_channel_message(bytes({1, 2, 3})));
  EXPECT_FALSE(page_link::read_websocket_send(bytes({1, 2, 3})));
}
