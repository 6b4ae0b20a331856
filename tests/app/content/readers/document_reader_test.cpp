// The dispatch: which files are skipped and why, files too big skipped unread, a file read no
// further than its size when the read began.
#include "app/content/readers/document_reader.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "app/content/readers/file_bytes.hpp"
#include "tests/app/content/readers/fixtures.hpp"

namespace vantle::app::content {
namespace document_reader_test {
namespace {

using fixtures::readBytes;

// A file's bytes and name, and the reason it must be skipped for. `label` becomes part of the
// test's name, so it has to be unique and made of letters, digits and underscores.
struct SkipCase {
  const char* label;
  std::string bytes;
  const char* name;
  const char* reason;
};

class Skips : public testing::TestWithParam<SkipCase> {};

TEST_P(Skips, SayWhy) {
  const ReadOutcome outcome = readBytes(GetParam().bytes, GetParam().name);
  EXPECT_EQ(outcome.status, ReadStatus::skipped);
  EXPECT_EQ(outcome.reason, GetParam().reason);
  EXPECT_EQ(outcome.document.text, "");
}

// Each sample ends with these words, so that a text reader reached by mistake would have something
// to give and the check for empty text would fail.
const std::string kText = "plain words in a file\n";

// Samples with zero bytes are built with their length, 12, 12 and 6 bytes, or they would end at
// the first zero. A literal is split where the character after a \x escape could be taken for
// another hex digit, as the 7 of "7zXZ" would be. "data.txt" shows that the bytes outweigh a text
// name, and "holiday.MOV" that the extension's case does not matter.
INSTANTIATE_TEST_SUITE_P(
    Kinds, Skips,
    testing::Values(
        SkipCase{"elf",
                 std::string("\x7F"
                             "ELF\x02\x01\x01\0\0\0\0\0",
                             12) +
                     kText,
                 "vantle", "a binary file"},
        SkipCase{"nul_in_head", std::string(5000, 'a') + '\0' + kText, "data.txt", "a binary file"},
        SkipCase{"sqlite", std::string("SQLite format 3") + kText, "places", "a binary file"},
        SkipCase{"mp4_by_magic",
                 std::string("\0\0\0\x20"
                             "ftypisom",
                             12) +
                     kText,
                 "clip", "media"},
        SkipCase{"mkv_by_magic", "\x1A\x45\xDF\xA3" + kText, "film", "media"},
        SkipCase{"mov_by_name", kText, "holiday.MOV", "media"},
        SkipCase{"ogg_video_by_name", "OggS" + kText, "clip.ogv", "media"},
        SkipCase{"webm_by_name", kText, "talk.webm", "media"},
        SkipCase{"gzip", "\x1F\x8B\x08" + kText, "notes", "an archive"},
        SkipCase{"xz",
                 std::string("\xFD"
                             "7zXZ\0",
                             6) +
                     kText,
                 "x", "an archive"},
        SkipCase{"tar_by_name", kText, "backup.tar", "an archive"},
        SkipCase{"deb_by_name", kText, "tool.deb", "an archive"},
        SkipCase{"iso_by_name", kText, "disc.iso", "an archive"}),
    [](const testing::TestParamInfo<SkipCase>& info) { return info.param.label; });

// The file through a descriptor that fstat answers but every read refuses (EBADF): a reader
// that read a byte would fail the file as unreadable.
int writeOnly(const fixtures::MemoryFile& file) {
  // Opening through /proc makes a new open file with an access mode of its own, where dup would
  // share the first one's. The caller closes it.
  return ::open(("/proc/self/fd/" + std::to_string(file.fd())).c_str(), O_WRONLY | O_CLOEXEC);
}

TEST(Sizes, AFileOverTheLimitIsSkippedUnread) {
  fixtures::MemoryFile file("");
  // Sparse: no byte of it is stored.
  ASSERT_EQ(::ftruncate(file.fd(), 300'000'000), 0);
  const int unreadable = writeOnly(file);
  ASSERT_GE(unreadable, 0);
  const ReadOutcome outcome = readDocument(unreadable, "huge.txt", ReadLimits{});
  ::close(unreadable);
  EXPECT_EQ(outcome.status, ReadStatus::skipped);
  EXPECT_EQ(outcome.reason, "over 256 MB");
}

// The counterpart of the test above: under the limit the same kind of descriptor does fail, which
// shows that the skip there was decided without a read.
TEST(Sizes, ADescriptorThatRefusesReadsFailsTheFile) {
  fixtures::MemoryFile file("small");
  const int unreadable = writeOnly(file);
  ASSERT_GE(unreadable, 0);
  const ReadOutcome outcome = readDocument(unreadable, "small.txt", ReadLimits{});
  ::close(unreadable);
  EXPECT_EQ(outcome.status, ReadStatus::failed);
  EXPECT_EQ(outcome.reason, "could not be read");
}

TEST(Sizes, TheLimitIsSaidInMegabytes) {
  ReadLimits limits;
  limits.maxFileBytes = 5'000'000;
  // One byte over is enough. The megabytes are of 1,000,000 bytes: 5,000,000 is said as 5, and in
  // units of 1,048,576 it would be about 4.77.
  const ReadOutcome outcome = readBytes(std::string(5'000'001, 'a'), "big.txt", limits);
  EXPECT_EQ(outcome.status, ReadStatus::skipped);
  EXPECT_EQ(outcome.reason, "over 5 MB");
}

TEST(Sizes, AnEmptyFileReadsEmpty) {
  const ReadOutcome outcome = readBytes("", "empty.txt");
  EXPECT_EQ(outcome.status, ReadStatus::read);
  EXPECT_EQ(outcome.document.text, "");
}

TEST(Descriptors, OnlyRegularFilesAreRead) {
  int pipe[2];
  ASSERT_EQ(::pipe(pipe), 0);
  // The write end is still open and nothing was written, so a plain read would wait here. The kind
  // of file has to be found out before any reading.
  const ReadOutcome outcome = readDocument(pipe[0], "fifo.txt", ReadLimits{});
  ::close(pipe[0]);
  ::close(pipe[1]);
  EXPECT_EQ(outcome.status, ReadStatus::failed);
  EXPECT_EQ(outcome.reason, "not a regular file");
}

TEST(FileBytes, ReadNoFurtherThanAsked) {
  // The file grew after its size was taken: what came later is not read.
  fixtures::MemoryFile file(std::string(1000, 'a') + std::string(1000, 'b'));
  // The two halves differ in their letter, so a byte read past the 1000 asked for would show as a
  // 'b'.
  const auto bytes = readFileBytes(file.fd(), 0, 1000);
  ASSERT_TRUE(bytes);
  EXPECT_EQ(*bytes, std::string(1000, 'a'));
}

TEST(FileBytes, AFileThatShrankReadsToItsNewEnd) {
  fixtures::MemoryFile file(std::string(100, 'a'));
  // The count is an upper bound: 1 MiB asked of a 100-byte file gives the 100 bytes and is no
  // error.
  const auto bytes = readFileBytes(file.fd(), 0, 1 << 20);
  ASSERT_TRUE(bytes);
  EXPECT_EQ(*bytes, std::string(100, 'a'));
  // An offset past the end gives an empty string, which is not the same as no value: that is kept
  // for a read that fails, as in the next test.
  const auto past = readFileBytes(file.fd(), 5000, 100);
  ASSERT_TRUE(past);
  EXPECT_EQ(*past, "");
}

TEST(FileBytes, AReadErrorIsNoBytes) {
  int pipe[2];
  ASSERT_EQ(::pipe(pipe), 0);
  EXPECT_FALSE(readFileBytes(pipe[1], 0, 10));  // pread on a pipe: ESPIPE
  ::close(pipe[0]);
  ::close(pipe[1]);
}

}  // namespace
}  // namespace document_reader_test
}  // namespace vantle::app::content
