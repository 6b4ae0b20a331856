// The real vantle-extract reading real files through the real client.
#include "app/content/extractor/extractor.hpp"

#include <gtest/gtest.h>
#include <linux/ioprio.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "app/content/extractor/extract_reasons.hpp"
#include "app/content/extractor/extractor_location.hpp"
#include "tests/app/content/extractor/extractor_fixture.hpp"

namespace vantle::app::content {
namespace extractor_test {
namespace {

using extractor_testing::zombieChildren;

class ExtractorTest : public ::testing::Test, public extractor_testing::ExtractorFixture {};

// One file of the table below: `what` is a path under the fixture's folder, and the other fields
// are what the read must give. A file that isn't read has a reason and no text; the one that is
// read has text and an empty reason.
struct FileCase {
  const char* what;
  ReadStatus status;
  std::string reason;
  std::string text;
};

TEST_F(ExtractorTest, ReadsEachKindOfFileAsTheSafeOpenFindsIt) {
  const std::string text = file("notes.txt", "the quarterly figures\nsecond line\n");
  // The length is given because the bytes hold zeros: taken from the pointer alone, the string
  // would end after four of the eight. The literal is in two pieces because \x takes in the hex
  // digits that follow it, and the E of ELF is one.
  file("binary.dat", std::string("\x7f"
                                 "ELF\0\0\0\1",
                                 8));
  std::filesystem::create_directory(folder.root + "/folder");
  ASSERT_EQ(::mkfifo((folder.root + "/fifo").c_str(), 0600), 0);
  std::filesystem::create_symlink(text, folder.root + "/link");
  const std::string secret = file("secret.txt", "not for you");
  ::chmod(secret.c_str(), 0);
  // "notes.txt/below" treats a regular file as a folder. The kernel has an error of its own for
  // that, ENOTDIR, yet the reason must be the same as for a missing file.
  const FileCase cases[] = {
      {"notes.txt", ReadStatus::read, "", "the quarterly figures\nsecond line\n"},
      {"binary.dat", ReadStatus::skipped, "a binary file", ""},
      {"missing.txt", ReadStatus::failed, kNoSuchFile, ""},
      {"notes.txt/below", ReadStatus::failed, kNoSuchFile, ""},
      {"folder", ReadStatus::skipped, kAFolder, ""},
      {"fifo", ReadStatus::skipped, kNotARegularFile, ""},
      {"link", ReadStatus::skipped, kASymbolicLink, ""},
      {"secret.txt", ReadStatus::failed, kNotReadable, ""},
  };
  Extractor extractor(optionsFor(VANTLE_EXTRACT));
  pid_t process = -1;
  for (const FileCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Root reads a file whatever its mode.
    if (c.reason == kNotReadable && ::geteuid() == 0) continue;
    const auto start = std::chrono::steady_clock::now();
    const ReadOutcome outcome = extractor.read(folder.root + "/" + c.what);
    // The fifo has no writer, and a plain open for reading would wait for one. The steady clock
    // keeps a change of the system's time out of the measure.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_EQ(outcome.status, c.status);
    EXPECT_EQ(outcome.reason, c.reason);
    EXPECT_EQ(outcome.document.text, c.text);
    // One process serves them all.
    if (process == -1) process = extractor.process();
    // The first case sets the number and is compared with itself. From the second on, a process
    // started anew after a skip or a failure would show another number.
    EXPECT_EQ(extractor.process(), process);
  }
  EXPECT_GT(process, 0);
  EXPECT_EQ(extractor.lastEndSignal(), -1);
}

TEST_F(ExtractorTest, APathTooLongToOpenFailsWithoutAsking) {
  Extractor extractor(optionsFor(VANTLE_EXTRACT));
  // With the slash this is 5001 characters, past the 4096 that Linux allows a path. The -1 below
  // shows that no process was started for it.
  const ReadOutcome outcome = extractor.read("/" + std::string(5000, 'a'));
  EXPECT_EQ(outcome.status, ReadStatus::failed);
  EXPECT_EQ(outcome.reason, kPathTooLong);
  EXPECT_EQ(extractor.process(), -1);
}

TEST_F(ExtractorTest, TheDestructorEndsTheProcessAndReapsIt) {
  const std::string text = file("a.txt", "words");
  pid_t process = -1;
  {
    Extractor extractor(optionsFor(VANTLE_EXTRACT));
    EXPECT_EQ(extractor.read(text).document.text, "words");
    process = extractor.process();
    ASSERT_GT(process, 0);
    EXPECT_TRUE(std::filesystem::exists("/proc/" + std::to_string(process)));
  }
  // An ended process keeps its folder in /proc until its parent has waited for it, so a missing
  // folder shows that it was reaped as well as ended.
  EXPECT_FALSE(std::filesystem::exists("/proc/" + std::to_string(process)));
  EXPECT_EQ(zombieChildren(), std::vector<pid_t>{});
}

TEST_F(ExtractorTest, AnIdleExtractorRunsAsIdleWorkForTheProcessorAndTheDisk) {
  const std::string text = file("a.txt", "words");
  for (bool idle : {false, true}) {
    SCOPED_TRACE(idle ? "idle" : "not idle");
    ExtractorOptions options = optionsFor(VANTLE_EXTRACT);
    options.idle = idle;
    Extractor extractor(options);
    // The read comes before the look at the process so that there is one to look at: an extractor
    // that has not had to ask has -1, as with the path too long.
    ASSERT_EQ(extractor.read(text).document.text, "words");
    const pid_t process = extractor.process();
    const int policy = ::sched_getscheduler(process);
    std::ifstream stat("/proc/" + std::to_string(process) + "/stat");
    std::string line;
    std::getline(stat, line);
    // The name stands in parentheses and may itself hold spaces or a ')', so the fields are
    // counted from the last ')', and 2 steps over it and the space after it. From "41 (a b) S 1"
    // this leaves "S 1", whose first word is field 3.
    std::istringstream fields(line.substr(line.rfind(')') + 2));
    std::string field;
    // After the name: state is field 3, nice field 19.
    for (int i = 3; i <= 19; ++i) fields >> field;
    // Either form of idle will do: the SCHED_IDLE policy, or the normal policy at nice 19, the
    // lowest priority nice can give.
    const bool processorIdle = policy == SCHED_IDLE || (policy == SCHED_OTHER && field == "19");
    EXPECT_EQ(processorIdle, idle) << "policy " << policy << ", nice " << field;
    const long io = ::syscall(SYS_ioprio_get, IOPRIO_WHO_PROCESS, process);
    // The call gives -1 on failure, so the sign is looked at before the class is taken out of the
    // value's high bits.
    EXPECT_EQ(io >= 0 && IOPRIO_PRIO_CLASS(io) == IOPRIO_CLASS_IDLE, idle);
  }
}

TEST_F(ExtractorTest, WithoutTheProgramTheReadFailsAndSaysSo) {
  Extractor extractor(optionsFor("/nonexistent/vantle-extract"));
  const ReadOutcome outcome = extractor.read(file("a.txt", "words"));
  EXPECT_EQ(outcome.status, ReadStatus::failed);
  EXPECT_EQ(outcome.reason, kReaderDidNotStart);
  EXPECT_EQ(zombieChildren(), std::vector<pid_t>{});
}

TEST_F(ExtractorTest, TheProgramIsTheFirstExecutableOneInTheFoldersInOrder) {
  for (const char* name : {"none", "plain", "runs", "runs-too"}) {
    std::filesystem::create_directory(folder.root + "/" + name);
  }
  const std::string plain = file("plain/vantle-extract", "");
  const std::string runs = file("runs/vantle-extract", "");
  const std::string runsToo = file("runs-too/vantle-extract", "");
  ::chmod(plain.c_str(), 0644);
  ::chmod(runs.c_str(), 0755);
  ::chmod(runsToo.c_str(), 0755);
  const std::string root = folder.root;
  // "none" is passed over because it has no such file, "plain" because its file has no execute
  // bit. Two are left and the earlier in the list wins, so the swapped order below gives the other
  // one.
  EXPECT_EQ(
      findExtractorProgram({root + "/none", root + "/plain", root + "/runs", root + "/runs-too"}),
      root + "/runs/vantle-extract");
  EXPECT_EQ(findExtractorProgram({root + "/runs-too", root + "/runs"}),
            root + "/runs-too/vantle-extract");
  EXPECT_EQ(findExtractorProgram({root + "/none", root + "/plain"}), "");
  // Beside the running program first, then where the install puts it.
  const std::vector<std::string> folders = extractorFolders();
  ASSERT_EQ(folders.size(), 2u);
  EXPECT_EQ(folders[0], std::filesystem::read_symlink("/proc/self/exe").parent_path().string());
  EXPECT_EQ(folders[1], VANTLE_INSTALLED_EXTRACTOR_FOLDER);
}

}  // namespace
}  // namespace extractor_test
}  // namespace vantle::app::content
