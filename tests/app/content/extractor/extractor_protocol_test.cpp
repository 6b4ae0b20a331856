// The frames of the extractor's exchange, and the request loop of the extractor process run in
// this process (outside the sandbox) over a socket pair.
#include "app/content/extractor/extractor_protocol.hpp"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <thread>

#include "app/content/extractor/extractor_service.hpp"
#include "platform/unique_fd.hpp"
#include "platform/write_all.hpp"
#include "tests/support/sandbox.hpp"

namespace vantle::app::content {
namespace extractor_protocol_test {
namespace {

// Checks the extractor's frames by encoding, damaging and decoding them in memory, then runs
// serveRequests against real sockets. A frame is a header of kFrameHeaderBytes followed by a body;
// frameBodyLength judges the header alone, and the decoders take only the body, which bodyOf()
// cuts out. The Loop class puts serveRequests on a thread at one end of a socket pair, while the
// test writes requests and reads replies at the other end.
std::string bodyOf(const std::string& frame) { return frame.substr(kFrameHeaderBytes); }

ReadOutcome sample() {
  ReadOutcome outcome;
  outcome.status = ReadStatus::read;
  outcome.reason = "";
  // The length is given because the text holds a zero byte, where a plain literal would stop: 10
  // characters before it, the zero itself, 5 more and the 0xff make 17.
  outcome.document.text = std::string("text with \0 and \xff", 17);
  outcome.document.title = "A title";
  // The empty author in the middle has to come back as an entry of its own.
  outcome.document.authors = {"Ann", "", "Bo"};
  outcome.document.keywords = {"one"};
  return outcome;
}

void expectSame(const ReadOutcome& a, const ReadOutcome& b) {
  EXPECT_EQ(a.status, b.status);
  EXPECT_EQ(a.reason, b.reason);
  EXPECT_EQ(a.document.text, b.document.text);
  EXPECT_EQ(a.document.title, b.document.title);
  EXPECT_EQ(a.document.authors, b.document.authors);
  EXPECT_EQ(a.document.keywords, b.document.keywords);
}

TEST(ExtractorProtocolTest, ARequestAndAReplyReadBackAsTheyWereWritten) {
  ExtractRequest request{"/home/u/a file.pdf", ReadLimits{1, 2, 3}};
  const std::string frame = encodeRequest(request);
  EXPECT_EQ(
      frameBodyLength(frame.substr(0, kFrameHeaderBytes), FrameKind::request, kMostRequestBytes),
      frame.size() - kFrameHeaderBytes);
  const std::optional<ExtractRequest> back = decodeRequest(bodyOf(frame));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->path, request.path);
  // The three limits differ, so two of them swapped on the way would show.
  EXPECT_EQ(back->limits.maxFileBytes, 1u);
  EXPECT_EQ(back->limits.maxTextBytes, 2u);
  EXPECT_EQ(back->limits.maxUnpackedBytes, 3u);

  const std::string reply = encodeReply(sample());
  const std::optional<ReadOutcome> outcome = decodeReply(bodyOf(reply));
  ASSERT_TRUE(outcome);
  expectSame(*outcome, sample());
}

// A decoder must use up its body exactly: each shorter prefix, the empty one included, and one
// extra byte at the end are all refused.
TEST(ExtractorProtocolTest, EveryCutOrLengthenedBodyIsRefused) {
  const std::string request = bodyOf(encodeRequest({"/a/b", {}}));
  const std::string reply = bodyOf(encodeReply(sample()));
  for (size_t size = 0; size < request.size(); ++size) {
    EXPECT_FALSE(decodeRequest(request.substr(0, size))) << size;
  }
  for (size_t size = 0; size < reply.size(); ++size) {
    EXPECT_FALSE(decodeReply(reply.substr(0, size))) << size;
  }
  EXPECT_FALSE(decodeRequest(request + "x"));
  EXPECT_FALSE(decodeReply(reply + "x"));
}

TEST(ExtractorProtocolTest, CountsAndLengthsBeyondTheBodyAndBadValuesAreRefused) {
  std::string reply = bodyOf(encodeReply(ReadOutcome{}));
  // status, then the reason's length: claim more than there is.
  std::string longReason = reply;
  longReason[1] = '\x7f';
  EXPECT_FALSE(decodeReply(longReason));
  std::string manyAuthors = reply;
  // The author count sits after the status and three empty texts.
  manyAuthors.replace(1 + 3 * 4, 4, std::string("\xff\xff\xff\xff", 4));
  EXPECT_FALSE(decodeReply(manyAuthors));
  std::string badStatus = reply;
  badStatus[0] = 3;
  EXPECT_FALSE(decodeReply(badStatus));

  EXPECT_FALSE(decodeRequest(bodyOf(encodeRequest({"", {}}))));
  EXPECT_FALSE(decodeRequest(bodyOf(encodeRequest({std::string("/a\0b", 4), {}}))));
  EXPECT_FALSE(decodeRequest(bodyOf(encodeRequest({"/" + std::string(kMostPathBytes, 'a'), {}}))));
  // A path of exactly kMostPathBytes is accepted, while the line above, one byte longer with its
  // slash, is not. This path has no leading slash, so decoding does not insist on an absolute one.
  EXPECT_TRUE(decodeRequest(bodyOf(encodeRequest({std::string(kMostPathBytes, 'a'), {}}))));
}

TEST(ExtractorProtocolTest, AHeaderOfAnotherKindOrTooLongIsRefusedBeforeItsBody) {
  const std::string header = encodeReply(sample()).substr(0, kFrameHeaderBytes);
  // Starts out true so that the first call is seen to clear it. Only a length over the limit sets
  // it; a frame of the wrong kind is refused with it false, which lets a caller tell the two
  // apart.
  bool tooLong = true;
  EXPECT_TRUE(frameBodyLength(header, FrameKind::reply, 1000, &tooLong));
  EXPECT_FALSE(tooLong);
  EXPECT_FALSE(frameBodyLength(header, FrameKind::request, 1000, &tooLong));
  EXPECT_FALSE(tooLong);
  EXPECT_FALSE(frameBodyLength(header, FrameKind::reply, 10, &tooLong));
  EXPECT_TRUE(tooLong);
  EXPECT_FALSE(frameBodyLength(header.substr(1), FrameKind::reply, 1000));
  EXPECT_EQ(mostReplyBytes(ReadLimits{0, 100, 0}), 100u + kMostMetadataBytes);
  // The text limit plus the metadata allowance is capped, so a huge limit in the options cannot
  // raise the reply size beyond kMostReplyBytes.
  EXPECT_EQ(mostReplyBytes(ReadLimits{0, uint64_t{1} << 40, 0}), kMostReplyBytes);
}

// Puts the name and one limit it was handed into the text, so a reply shows what the loop passed
// to the reader.
ReadOutcome echoName(int, std::string_view name, const ReadLimits& limits) {
  ReadOutcome outcome;
  outcome.status = ReadStatus::read;
  outcome.document.text = std::string(name) + " " + std::to_string(limits.maxTextBytes);
  return outcome;
}

ReadOutcome outOfMemory(int, std::string_view, const ReadLimits&) { throw std::bad_alloc(); }

// The loop on one end of a socket pair, on a thread; the test writes requests to the other end.
class Loop {
 public:
  explicit Loop(DocumentReader reader) {
    int fds[2];
    ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds);
    ours_.reset(fds[0]);
    theirs_.reset(fds[1]);
    // Started last, once both descriptors are set, since the thread uses theirs_ for reading and
    // for writing. It also holds this, so the Loop must stay where it is until the thread is
    // joined.
    thread_ = std::thread(
        [this, reader] { status_ = serveRequests(theirs_.get(), theirs_.get(), reader); });
  }
  ~Loop() { end(); }
  // Closing only the sending side lets the loop work through requests already sent and then meet
  // their end; replies can still be read. A second call, as from the destructor after a test
  // called end(), skips the shutdown and returns the same status.
  int end() {
    if (thread_.joinable()) {
      ::shutdown(ours_.get(), SHUT_WR);
      thread_.join();
    }
    return status_;
  }
  void write(const std::string& bytes) { platform::writeAll(ours_.get(), bytes); }
  // Waits for one whole reply. An early end of the stream, a header that is refused and a body
  // that does not decode all give nullopt.
  std::optional<ReadOutcome> reply() {
    std::string header(kFrameHeaderBytes, '\0');
    if (!readExactly(header)) return std::nullopt;
    const auto length = frameBodyLength(header, FrameKind::reply, kMostReplyBytes);
    if (!length) return std::nullopt;
    std::string body(*length, '\0');
    if (!readExactly(body)) return std::nullopt;
    return decodeReply(body);
  }

 private:
  bool readExactly(std::string& into) {
    size_t done = 0;
    while (done < into.size()) {
      // A stream socket may hand over less than was asked for, so reading goes on until the buffer
      // is full. An end or an error before that is a failure.
      const ssize_t got = ::read(ours_.get(), into.data() + done, into.size() - done);
      if (got <= 0) return false;
      done += static_cast<size_t>(got);
    }
    return true;
  }

  platform::UniqueFd ours_;
  platform::UniqueFd theirs_;
  std::thread thread_;
  // Written by the thread and read only after the join, so it needs no lock.
  int status_ = -1;
};

TEST(ExtractorLoopTest, AnswersEachRequestInTurnAndEndsWithTheRequests) {
  testing::Sandbox folder;
  const std::string path = folder.root + "/report.txt";
  std::ofstream(path) << "x";
  Loop loop(echoName);
  // Both requests go out in one write, so the loop has to part them by their frame lengths.
  loop.write(encodeRequest({path, ReadLimits{10, 20, 30}}) +
             encodeRequest({folder.root, ReadLimits{}}));
  std::optional<ReadOutcome> first = loop.reply();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->document.text, "report.txt 20");
  std::optional<ReadOutcome> second = loop.reply();
  ASSERT_TRUE(second);
  // The reader would have answered "read", so a skipped status shows that the folder was turned
  // away without its answer.
  EXPECT_EQ(second->status, ReadStatus::skipped);
  EXPECT_EQ(second->reason, "a folder");
  EXPECT_EQ(loop.end(), 0);
}

TEST(ExtractorLoopTest, AReaderOutOfMemoryFailsItsFileAndTheLoopGoesOn) {
  testing::Sandbox folder;
  const std::string path = folder.root + "/big.txt";
  std::ofstream(path) << "x";
  Loop loop(outOfMemory);
  // The second round shows that the loop outlived the first exception.
  for (int i = 0; i < 2; ++i) {
    loop.write(encodeRequest({path, ReadLimits{}}));
    std::optional<ReadOutcome> reply = loop.reply();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, ReadStatus::failed);
    EXPECT_EQ(reply->reason, "needed too much memory");
  }
  EXPECT_EQ(loop.end(), 0);
}

TEST(ExtractorLoopTest, ARequestThatIsNotWellFormedEndsTheLoop) {
  const std::string good = encodeRequest({"/a", ReadLimits{}});
  std::string otherKind = good;
  otherKind[0] ^= 1;
  std::string tooLong = good;
  tooLong.replace(4, 4, std::string("\xff\xff\x00\x00", 4));
  const std::string cut = good.substr(0, good.size() - 1);
  // The four are a changed first header byte, a body length made far larger, a body one byte
  // short, and three bytes that stop before the length field. The last two only come to light when
  // end() closes the sending side: an end inside a frame must give 65, where an end between frames
  // gives 0.
  for (const std::string& bad : {otherKind, tooLong, cut, std::string("abc")}) {
    Loop loop(echoName);
    loop.write(bad);
    EXPECT_EQ(loop.end(), 65);
  }
}

}  // namespace
}  // namespace extractor_protocol_test
}  // namespace vantle::app::content
