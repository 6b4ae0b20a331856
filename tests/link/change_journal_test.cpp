// Tests of the change journal's file: its exact bytes, reading what is damaged, and writing it.
#include "link/change_journal.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "platform/unique_fd.hpp"
#include "tests/support/sandbox.hpp"

namespace vantle::link {
namespace change_journal_test {
namespace {

using Json = nlohmann::json;

// Shared by the tests below, which compare it with what they read back. The last value has a
// fraction that a double holds exactly, so a reader that cut it to a whole number would be
// noticed.
const JournalHeader kHeader = {800,
                               1000,
                               "Debian GNU/Linux 12 (bookworm) (kernel 6.1.0)",
                               "6F1C3B1E-0000-4000-8000-000000000001",
                               false,
                               787000000.25};

// encodeHeader leaves out the line end; the newline added here is what parts the header from the
// records.
std::string headerLine() { return encodeHeader(kHeader) + "\n"; }

TEST(ChangeJournalTest, OnePathWithTwoEventsIsOneRecord) {
  ChangeJournal journal{kHeader, {}};
  journal.changes.merge("/home/demo/a.txt", 0x100 | 0x1000);
  // The length is spelled out because the record ends in a NUL, at which a plain literal would
  // stop: 4 digits, a tab, 16 bytes of path and the NUL make 22. The flags 0x100 and 0x1000 are
  // 256 + 4096, hence 4352.
  EXPECT_EQ(encodeJournal(journal), headerLine() + std::string("4352\t/home/demo/a.txt\0", 22));
}

TEST(ChangeJournalTest, TheHeaderHasTheSixKeysWithTheirTypes) {
  Json header = Json::parse(encodeHeader(kHeader));
  // Json compares numbers by value and ignores key order, so 800.0 would pass here too; that is
  // why the number's type has a check of its own below.
  EXPECT_EQ(header, (Json{{"start", 800},
                          {"end", 1000},
                          {"system", kHeader.system},
                          {"fseventsUUID", kHeader.fseventsUUID},
                          {"lost", false},
                          {"lastRun", 787000000.25}}));
  EXPECT_TRUE(header["start"].is_number_unsigned());
  // A newline inside the header would end it early, as the first one marks where the records
  // begin.
  EXPECT_EQ(encodeHeader(kHeader).find('\n'), std::string::npos);
}

TEST(ChangeJournalTest, PathsOfAnyBytesButNulComeBackAsTheyWere) {
  ChangeJournal journal{kHeader, {}};
  const std::vector<std::string> paths = {"/home/demo/tab\there", "/home/demo/new\nline",
                                          "/home/demo/not utf-8 \xFF\xFE", "/home/demo/caf\xC3\xA9",
                                          "/home/demo/\"quoted\""};
  // Each path gets a bit of its own (256, 512, 1024 and so on), so flags that came back with the
  // wrong path would show.
  for (size_t i = 0; i < paths.size(); ++i) journal.changes.merge(paths[i], 0x100u << i);
  std::optional<ChangeJournal> read = decodeJournal(encodeJournal(journal));
  ASSERT_TRUE(read);
  EXPECT_EQ(read->header, kHeader);
  EXPECT_EQ(read->changes, journal.changes);
}

struct RecordCase {
  const char* name;
  // A std::string, since records hold NULs, which the s suffix on the literals keeps.
  std::string records;  // the bytes after the header's newline
  PathFlags expected;
};

class JournalRecordTest : public ::testing::TestWithParam<RecordCase> {};

// Damage among the records does not refuse the journal: it still decodes, with the records that
// could be read.
TEST_P(JournalRecordTest, ReadsTheRecordsThatAreWhole) {
  std::optional<ChangeJournal> journal = decodeJournal(headerLine() + GetParam().records);
  ASSERT_TRUE(journal);
  EXPECT_EQ(journal->changes, GetParam().expected);
}

using namespace std::string_literals;
// A last record without its NUL or tab is dropped, while flags that are no 32-bit number count as
// 0 and keep their path: 4294967295 still fits, 4294967296 does not, and -1 does not wrap round. A
// repeated path joins its flags, 256 | 4096 = 4352. Literals are split after \0 where a digit
// follows, because "\0512" would be read as the octal escape \051 and a 2. The names become test
// names, so they must be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Cases, JournalRecordTest,
    ::testing::Values(RecordCase{"None", "", {}},
                      RecordCase{"LastWithoutItsNul",
                                 "256\t/a\0"s
                                 "512\t/b"s,
                                 {{"/a", 256}}},
                      RecordCase{"LastWithoutItsTab",
                                 "256\t/a\0"s
                                 "512"s,
                                 {{"/a", 256}}},
                      RecordCase{"FlagsNotANumber", "abc\t/a\0"s, {{"/a", 0}}},
                      RecordCase{"FlagsEmpty", "\t/a\0"s, {{"/a", 0}}},
                      RecordCase{"FlagsWithAPlus", "+4352\t/a\0"s, {{"/a", 4352}}},
                      RecordCase{"FlagsPast32Bits", "4294967296\t/a\0"s, {{"/a", 0}}},
                      RecordCase{"FlagsAtTheTop", "4294967295\t/a\0"s, {{"/a", 4294967295u}}},
                      RecordCase{"NegativeFlags", "-1\t/a\0"s, {{"/a", 0}}},
                      RecordCase{"SamePathTwiceIsOred",
                                 "256\t/a\0"s
                                 "4096\t/a\0"s,
                                 {{"/a", 4352}}},
                      RecordCase{"TabInThePathEndsOnlyTheFlags", "256\t/a\tb\0"s, {{"/a\tb", 256}}},
                      RecordCase{"EmptyPath", "256\t\0"s, {{"", 256}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ChangeJournalTest, NoNewlineOrABadHeaderIsNoJournal) {
  EXPECT_FALSE(decodeJournal(""));
  EXPECT_FALSE(decodeJournal(encodeHeader(kHeader)));  // no newline at all
  EXPECT_FALSE(decodeJournal("not json\n256\t/a\0"));
  // Each damaged header starts again from a good one, so that a single fault is what gets it
  // refused.
  Json missing = Json::parse(encodeHeader(kHeader));
  missing.erase("lastRun");
  EXPECT_FALSE(decodeJournal(missing.dump() + "\n"));
  Json wrongType = Json::parse(encodeHeader(kHeader));
  // The text "false" is not taken for the boolean.
  wrongType["lost"] = "false";
  EXPECT_FALSE(decodeJournal(wrongType.dump() + "\n"));
  Json negative = Json::parse(encodeHeader(kHeader));
  negative["start"] = -1;
  EXPECT_FALSE(decodeJournal(negative.dump() + "\n"));
  // Another key order and an extra key read normally.
  EXPECT_EQ(decodeHeader(R"({"lastRun":5,"lost":true,"fseventsUUID":"","system":"s","end":2,)"
                         R"("start":1,"extra":[]})"),
            (JournalHeader{1, 2, "s", "", true, 5}));
}

class JournalFileTest : public ::testing::Test {
 protected:
  testing::Sandbox sandbox;
  // Built from the sandbox, which must therefore be declared first. The path is not created here,
  // so each test starts with it missing.
  std::string folder = sandbox.cacheHome + "/com.quietforge.Vantle";
};

TEST_F(JournalFileTest, WritesIntoAFolderItMakesAndReadsBack) {
  ChangeJournal journal{kHeader, {{"/home/demo/a", 256}, {"/home/demo/b", 512}}};
  writeJournal(folder, journal);
  std::optional<ChangeJournal> read = readJournal(folder);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->header, kHeader);
  EXPECT_EQ(read->changes, journal.changes);
  EXPECT_EQ(readJournalHeader(folder), kHeader);
  // Nothing but the journal is left in the folder: no temporary file.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), 1);
}

TEST_F(JournalFileTest, TheHeaderAloneIsReadPastTheFirstChunk) {
  JournalHeader header = kHeader;
  // With 4096-byte reads the newline comes in the third one, so the reader has to join chunks
  // until it finds the line's end.
  header.system = std::string(10000, 's');  // a header line longer than one 4096-byte read
  ChangeJournal journal{header, {{"/a", 1}}};
  writeJournal(folder, journal);
  EXPECT_EQ(readJournalHeader(folder), header);
}

TEST_F(JournalFileTest, MissingEmptyOrNewlineFreeFilesHaveNoHeader) {
  EXPECT_FALSE(readJournalHeader(folder));
  EXPECT_FALSE(readJournal(folder));
  // An ofstream makes no folders: without this the writes below would fail silently, and the
  // checks would pass merely because the file was missing.
  std::filesystem::create_directories(folder);
  std::ofstream(journalPath(folder)) << "";
  EXPECT_FALSE(readJournalHeader(folder));
  std::ofstream(journalPath(folder)) << encodeHeader(kHeader);
  EXPECT_FALSE(readJournalHeader(folder));
  EXPECT_FALSE(readJournal(folder));
}

// From a descriptor both read from where it stands (here, past a prefix) to the end, a header
// longer than one chunk included, and leave it open.
TEST(JournalDescriptorTest, ReadsFromWhereTheDescriptorStands) {
  JournalHeader header = kHeader;
  header.system = std::string(10000, 's');
  const ChangeJournal journal{header, {{"/home/demo/a", 256}, {"/home/demo/b", 512}}};
  const std::string prefix = "not the journal\n";
  const std::string bytes = prefix + encodeJournal(journal);
  // The test owns the descriptor; the readers borrow it and must not close it.
  platform::UniqueFd fd(::memfd_create("journal", MFD_CLOEXEC));
  ASSERT_EQ(::write(fd.get(), bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));

  // Writing left the offset at the end of the file, so it is moved back to just after the prefix.
  ASSERT_EQ(::lseek(fd.get(), static_cast<off_t>(prefix.size()), SEEK_SET), static_cast<off_t>(prefix.size()));
  EXPECT_EQ(readJournalHeader(fd.get()), header);
  // Reading the header may have moved the offset, past the header's own end too, so the full read
  // is given its start again.
  ASSERT_EQ(::lseek(fd.get(), static_cast<off_t>(prefix.size()), SEEK_SET), static_cast<off_t>(prefix.size()));
  std::optional<ChangeJournal> read = readJournal(fd.get());
  ASSERT_TRUE(read);
  EXPECT_EQ(read->header, header);
  EXPECT_EQ(read->changes, journal.changes);
  // F_GETFD gives back the flag set by MFD_CLOEXEC; on a closed descriptor it would give -1.
  EXPECT_EQ(::fcntl(fd.get(), F_GETFD), FD_CLOEXEC) << "the descriptor stays open";

  // At its end there is nothing left to read, so no header.
  EXPECT_FALSE(readJournalHeader(fd.get()));
  EXPECT_FALSE(readJournal(fd.get()));
}

TEST_F(JournalFileTest, AFailedWriteThrowsTheSystemsReasonAndKeepsTheOldJournal) {
  std::filesystem::create_directories(folder);
  ChangeJournal old{kHeader, {{"/old", 1}}};
  writeJournal(folder, old);
  ::chmod(folder.c_str(), 0500);  // no new files in the folder
  ChangeJournal replacement{kHeader, {{"/new", 2}}};
  // Permission bits do not stop root, for whom the write would succeed. The mode is put back
  // before skipping, so that the folder can be emptied again.
  if (::access(folder.c_str(), W_OK) == 0) {
    ::chmod(folder.c_str(), 0700);
    GTEST_SKIP() << "running with the power to write anywhere";
  }
  // A try block rather than EXPECT_THROW, because the message is checked as well: it must carry
  // the system's text for EACCES.
  try {
    writeJournal(folder, replacement);
    ADD_FAILURE() << "the write did not fail";
  } catch (const std::runtime_error& error) {
    EXPECT_NE(std::string(error.what()).find("Permission denied"), std::string::npos)
        << error.what();
  }
  ::chmod(folder.c_str(), 0700);
  // The old path and flags differ from the replacement's, so a journal replaced in spite of the
  // error would show.
  EXPECT_EQ(readJournal(folder)->changes, old.changes);
}

TEST_F(JournalFileTest, AFolderInTheWayIsAnErrorToo) {
  // This makes the parent folder as well, so the write fails over the file's own place and not for
  // want of a folder.
  std::filesystem::create_directories(journalPath(folder));  // a folder where the file goes
  EXPECT_THROW(writeJournal(folder, ChangeJournal{kHeader, {}}), std::runtime_error);
}

}  // namespace
}  // namespace change_journal_test
}  // namespace vantle::link
