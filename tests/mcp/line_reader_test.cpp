// Tests of the MCP input's line reader: splitting, joining, trimming, the end of input and the
// deadline.
#include "mcp/line_reader.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <thread>

#include "platform/unique_fd.hpp"

namespace vantle::mcp {
namespace line_reader_test {
namespace {

using platform::UniqueFd;

struct PipeEnds {
  UniqueFd read;
  UniqueFd write;
  PipeEnds() {
    int ends[2];
    if (::pipe(ends) != 0) throw std::runtime_error("pipe");
    read.reset(ends[0]);
    write.reset(ends[1]);
  }
  void send(const std::string& bytes) {
    ASSERT_EQ(::write(write.get(), bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
};

std::vector<std::string> allLines(LineReader& reader) {
  std::vector<std::string> lines;
  try {
    while (true) lines.push_back(reader.readLine());
  } catch (const LineReader::EndOfInput&) {
  }
  return lines;
}

TEST(LineReaderTest, SplitsTrimsAndKeepsTheLastLineWithoutNewline) {
  PipeEnds pipe;
  pipe.send("one\ntwo\r\n  three \t\r\n\n   \nlast \r");
  pipe.write.reset();
  LineReader reader(pipe.read.get());
  EXPECT_EQ(allLines(reader), (std::vector<std::string>{"one", "two", "  three", "", "", "last"}));
}

TEST(LineReaderTest, JoinsALineSentInPiecesAndReadsHugeLines) {
  PipeEnds pipe;
  LineReader reader(pipe.read.get());
  std::string huge(10 * 1024 * 1024, 'x');
  std::thread writer([&] {
    pipe.send("{\"a\":");
    pipe.send("1}\n");
    pipe.send(huge.substr(0, 100000));
    pipe.send(huge.substr(100000) + "\nafter\n");
    pipe.write.reset();
  });
  EXPECT_EQ(reader.readLine(), "{\"a\":1}");
  EXPECT_EQ(reader.readLine(), huge);
  EXPECT_EQ(reader.readLine(), "after");
  EXPECT_THROW(reader.readLine(), LineReader::EndOfInput);
  writer.join();
}

TEST(LineReaderTest, TimesOutWithoutInputButReturnsWhatIsBuffered) {
  PipeEnds pipe;
  LineReader reader(pipe.read.get());
  EXPECT_THROW(reader.readLine(platform::Deadline::after(0.05)), LineReader::TimedOut);
  pipe.send("a\nb\n");
  EXPECT_EQ(reader.readLine(platform::Deadline::after(5)), "a");
  // Already buffered: returned although the deadline has passed.
  EXPECT_EQ(reader.readLine(platform::Deadline::after(-1)), "b");
  EXPECT_THROW(reader.readLine(platform::Deadline::after(-1)), LineReader::TimedOut);
}

TEST(LineReaderTest, AFarDeadlineWaitsForInput) {
  PipeEnds pipe;
  LineReader reader(pipe.read.get());
  std::thread writer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    pipe.send("late\n");
  });
  // Further away than poll() can wait in one call.
  EXPECT_EQ(reader.readLine(platform::Deadline::after(40.0 * 24 * 3600)), "late");
  writer.join();
}

TEST(LineReaderTest, EndOfInputWhileWaitingWithADeadline) {
  PipeEnds pipe;
  LineReader reader(pipe.read.get());
  pipe.write.reset();
  EXPECT_THROW(reader.readLine(platform::Deadline::after(5)), LineReader::EndOfInput);
}

// What was read from the first input and not yet returned (a whole line, a line cut short) is
// dropped: the reader takes the second input as a new one would.
TEST(LineReaderTest, RestartForgetsTheOldInput) {
  PipeEnds first;
  PipeEnds second;
  first.send("one\ntwo\nthree without newline");
  first.write.reset();
  second.send("four\nfive");
  second.write.reset();
  LineReader reader(first.read.get());
  EXPECT_EQ(reader.readLine(), "one");
  reader.restart(second.read.get());
  EXPECT_EQ(allLines(reader), (std::vector<std::string>{"four", "five"}));
}

}  // namespace
}  // namespace line_reader_test
}  // namespace vantle::mcp
