// Reading a whole file as UTF-8 text.
#include "platform/text_file.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <string>

#include "platform/utf8.hpp"
#include "tests/support/sandbox.hpp"

namespace vantle::platform {
namespace text_file_test {
namespace {

// Checks reading whole files and dealing with bytes that are not UTF-8. The file tests write into
// the sandbox's home folder and read back a variant, either the content or a TextFileError, so
// they assert which one it holds before taking it out. Two parameterized suites follow: one for
// the yes or no of isValidUtf8, one for the text that validUtf8 repairs.
class TextFileTest : public ::testing::Test {
 protected:
  vantle::testing::Sandbox sandbox;
  std::string write(const std::string& name, const std::string& bytes) {
    std::string path = sandbox.home + "/" + name;
    // The temporary stream is destroyed at the end of this statement, so the bytes are flushed and
    // the file closed before the path is returned.
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
};

TEST_F(TextFileTest, ReadsTheWholeFile) {
  // Over 200000 bytes with a two-byte character near the end, so a read that stops early or loses
  // the tail shows up.
  std::string text = "#!/bin/sh\n" + std::string(200000, 'x') + "caf\xC3\xA9\n";
  auto read = readTextFile(write("a.sh", text));
  ASSERT_TRUE(std::holds_alternative<std::string>(read));
  EXPECT_EQ(std::get<std::string>(read), text);
  auto empty = readTextFile(write("empty", ""));
  ASSERT_TRUE(std::holds_alternative<std::string>(empty));
  EXPECT_EQ(std::get<std::string>(empty), "");
}

TEST_F(TextFileTest, ReadsNoFurtherThanTheLimit) {
  std::string path = write("limit", std::string(100000, 'x'));
  // The limit itself is allowed: 100000 bytes pass with a limit of 100000 and fail with 99999. Too
  // long a file is an error, not a shortened text.
  auto exact = readFileBytes(path, 100000);
  ASSERT_TRUE(std::holds_alternative<std::string>(exact));
  EXPECT_EQ(std::get<std::string>(exact).size(), 100000u);
  auto over = readTextFile(path, 99999);
  ASSERT_TRUE(std::holds_alternative<TextFileError>(over));
  EXPECT_EQ(std::get<TextFileError>(over).description, "the file is larger than 99999 bytes");
  // A file that never ends ends the read at the limit.
  auto endless = readFileBytes("/dev/zero", 1 << 20);
  // The device reports no useful size, so the limit has to hold on the bytes actually read.
  ASSERT_TRUE(std::holds_alternative<TextFileError>(endless));
}

TEST_F(TextFileTest, FailuresCarryTheSystemsReason) {
  auto missing = readTextFile(sandbox.home + "/missing");
  ASSERT_TRUE(std::holds_alternative<TextFileError>(missing));
  EXPECT_EQ(std::get<TextFileError>(missing).description, "No such file or directory");
  // Linux lets a folder be opened for reading; it is the read that fails with this reason.
  auto folder = readTextFile(sandbox.home);
  ASSERT_TRUE(std::holds_alternative<TextFileError>(folder));
  EXPECT_EQ(std::get<TextFileError>(folder).description, "Is a directory");
  // E9 is a whole letter in Latin-1, but in UTF-8 it opens a three-byte sequence, and here the
  // text ends after it.
  auto latin1 = readTextFile(write("latin1", "caf\xE9"));
  ASSERT_TRUE(std::holds_alternative<TextFileError>(latin1));
  EXPECT_EQ(std::get<TextFileError>(latin1).description, "the file is not UTF-8 text");
}

struct Utf8Case {
  const char* bytes;
  bool valid;
};

class Utf8Test : public ::testing::TestWithParam<Utf8Case> {};

TEST_P(Utf8Test, Classifies) { EXPECT_EQ(isValidUtf8(GetParam().bytes), GetParam().valid); }

// The refused cases include bytes that look well-formed by length alone: C0 AF and E0 80 AF are
// overlong spellings of a slash, and ED A0 80 is the surrogate U+D800. F4 8F BF BF is U+10FFFF,
// the last code point, so F4 90 80 80 is one too far.
INSTANTIATE_TEST_SUITE_P(
    Cases, Utf8Test,
    ::testing::Values(Utf8Case{"", true}, Utf8Case{"plain", true}, Utf8Case{"\xC3\xA9", true},
                      Utf8Case{"\xE2\x8C\x98", true}, Utf8Case{"\xF0\x9F\x98\x80", true},
                      Utf8Case{"\xF4\x8F\xBF\xBF", true}, Utf8Case{"\x80", false},
                      Utf8Case{"\xC3", false}, Utf8Case{"\xC0\xAF", false},
                      Utf8Case{"\xE0\x80\xAF", false}, Utf8Case{"\xED\xA0\x80", false},
                      Utf8Case{"\xF4\x90\x80\x80", false}, Utf8Case{"\xF8\x88\x80\x80\x80", false},
                      Utf8Case{"\xE2\x8C", false}, Utf8Case{"a\xC3(", false}));

// Each byte that begins no well-formed sequence becomes one U+FFFD; everything else is kept.
struct RepairCase {
  // A std::string rather than a C string, so that a case can hold a zero byte in the middle.
  std::string bytes;
  std::string text;
};

class Utf8RepairTest : public ::testing::TestWithParam<RepairCase> {};

TEST_P(Utf8RepairTest, ReplacesEachBadByteAndKeepsTheRest) {
  EXPECT_EQ(validUtf8(GetParam().bytes), GetParam().text);
}

// U+FFFD as UTF-8, three bytes long.
const std::string kReplacement = "\xEF\xBF\xBD";

// Neighbouring bad bytes are not merged: x, FF, FE, z grows from four bytes to eight, two letters
// and two replacements of three bytes.
INSTANTIATE_TEST_SUITE_P(
    Cases, Utf8RepairTest,
    ::testing::Values(RepairCase{"", ""}, RepairCase{"plain text", "plain text"},
                      RepairCase{"caf\xC3\xA9 \xF0\x9F\x98\x80", "caf\xC3\xA9 \xF0\x9F\x98\x80"},
                      RepairCase{"\xFF", kReplacement}, RepairCase{"\xFFxy", kReplacement + "xy"},
                      RepairCase{"ab\xFF", "ab" + kReplacement},
                      RepairCase{"x\xFF\xFEz", "x" + kReplacement + kReplacement + "z"},
                      // A sequence cut short: its lead and its one continuation byte each go.
                      RepairCase{"x\xE2\x8C", "x" + kReplacement + kReplacement},
                      RepairCase{"\xC0\xAFok\xC3\xA9", kReplacement + kReplacement + "ok\xC3\xA9"},
                      RepairCase{std::string("a\0b", 3), std::string("a\0b", 3)}));

}  // namespace
}  // namespace text_file_test
}  // namespace vantle::platform
