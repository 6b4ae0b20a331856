// Reading requests that arrive in pieces, and framing port replies.
#include "platform/request_framing.hpp"

#include <gtest/gtest.h>

#include "tests/platform/socket_client.hpp"

namespace vantle::platform {
namespace request_framing_test {
namespace {

using Framing = RequestReader::Framing;
using Status = RequestReader::Status;

// Runs RequestReader over a table of byte streams in both framings and expects the same outcome
// however they are cut. feedInPieces delivers a row's bytes and returns the status reached, and
// only a complete request is then taken and compared. A second test holds portReplyHeader to the
// header bytes that portFrame builds, so replies and requests are checked against one layout.
struct Case {
  const char* what;
  Framing framing;
  std::string bytes;
  bool closeAfter;  // the peer closes its side after the bytes
  Status status;
  Request request;  // when complete
};

// Feeds `bytes` in pieces of `piece` bytes, as a slow network would deliver them.
Status feedInPieces(RequestReader& reader, const Case& c, size_t piece) {
  std::string_view rest = c.bytes;
  // Feeding goes on after the reader has completed or rejected, so later pieces must not change
  // its status, as with the junk after a frame.
  while (!rest.empty()) {
    reader.feed(rest.substr(0, piece));
    // substr shortens a last piece by itself but remove_prefix must not go past the end, hence the
    // min: 11 bytes in pieces of 3 go as 3, 3, 3 and 2.
    rest.remove_prefix(std::min(piece, rest.size()));
  }
  // The close can decide the outcome: "query" without a newline completes only through finish(),
  // while an empty stream is rejected by it.
  return c.closeAfter ? reader.finish() : reader.status();
}

TEST(RequestFramingTest, ReadsTheSameRequestHoweverTheBytesAreSplit) {
  // Small enough for rows to sit on both sides of the limit: 8 bytes are taken and 9 refused. The
  // "too large" row announces 9 but sends no data, so the header alone must cause the refusal.
  constexpr size_t kMax = 8;
  const std::vector<Case> cases = {
      {"frame",
       Framing::kPortFrame,
       test::portFrame(-2, "abc"),
       false,
       Status::kComplete,
       {-2, "abc"}},
      {"no data",
       Framing::kPortFrame,
       test::portFrame(7, std::nullopt),
       false,
       Status::kComplete,
       {7, std::nullopt}},
      {"zero bytes",
       Framing::kPortFrame,
       test::portFrame(7, ""),
       false,
       Status::kComplete,
       {7, ""}},
      {"bytes after the frame",
       Framing::kPortFrame,
       test::portFrame(1, "ab") + "junk",
       false,
       Status::kComplete,
       {1, "ab"}},
      {"largest frame",
       Framing::kPortFrame,
       test::portFrame(1, std::string(kMax, 'd')),
       false,
       Status::kComplete,
       {1, std::string(kMax, 'd')}},
      {"too large",
       Framing::kPortFrame,
       test::portFrame(1, std::nullopt, kMax + 1),
       false,
       Status::kRejected,
       {}},
      {"half a header",
       Framing::kPortFrame,
       test::portFrame(1, "abc").substr(0, 5),
       false,
       Status::kNeedMore,
       {}},
      {"closed mid-frame",
       Framing::kPortFrame,
       test::portFrame(1, "abc").substr(0, 9),
       true,
       Status::kRejected,
       {}},
      {"closed unasked", Framing::kPortFrame, "", true, Status::kRejected, {}},
      {"line", Framing::kLine, "query\nmore\n", false, Status::kComplete, {0, "query"}},
      {"line at end of input", Framing::kLine, "query", true, Status::kComplete, {0, "query"}},
      {"empty line", Framing::kLine, "\n", false, Status::kComplete, {0, ""}},
      {"longest line",
       Framing::kLine,
       std::string(kMax, 'l') + "\n",
       false,
       Status::kComplete,
       {0, std::string(kMax, 'l')}},
      {"line too long",
       Framing::kLine,
       std::string(kMax + 1, 'l') + "\n",
       false,
       Status::kRejected,
       {}},
      {"unfinished line", Framing::kLine, "que", false, Status::kNeedMore, {}},
      {"closed with nothing", Framing::kLine, "", true, Status::kRejected, {}},
  };
  for (const Case& c : cases) {
    // The last size exceeds the whole input, so everything arrives in one feed, including what
    // follows the first line or frame.
    for (size_t piece : {size_t{1}, size_t{3}, c.bytes.size() + 1}) {
      RequestReader reader(c.framing, kMax);
      ASSERT_EQ(feedInPieces(reader, c, piece), c.status) << c.what << " in pieces of " << piece;
      if (c.status != Status::kComplete) continue;
      Request request = reader.take();
      EXPECT_EQ(request.data, c.request.data) << c.what << " in pieces of " << piece;
      // Only port frames carry an id; the 0 in the line rows is a filler and is not compared.
      if (c.framing == Framing::kPortFrame) {
        EXPECT_EQ(request.messageId, c.request.messageId) << c.what;
      }
    }
  }
}

TEST(RequestFramingTest, ReplyHeaderTellsNoDataFromEmpty) {
  // The explicit length keeps the header's zero bytes, where a plain C string would end at the
  // first one.
  auto bytes = [](const std::array<char, 8>& header) { return std::string(header.data(), 8); };
  EXPECT_EQ(bytes(portReplyHeader(-2, std::nullopt)), test::portFrame(-2, std::nullopt));
  EXPECT_EQ(bytes(portReplyHeader(-2, "")), test::portFrame(-2, ""));
  // Four different bytes in the id make a wrong byte order show. portFrame also appends the 3 data
  // bytes, so its 11 bytes are cut to the 8 of the header.
  EXPECT_EQ(bytes(portReplyHeader(0x01020304, "abc")),
            test::portFrame(0x01020304, "abc", 3).substr(0, 8));
}

}  // namespace
}  // namespace request_framing_test
}  // namespace vantle::platform
