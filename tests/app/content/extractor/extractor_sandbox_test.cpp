// What the extractor's sandbox refuses, ends the process for, and still allows: each tried from
// inside it by the scripted extractor, with the folder it aimed at checked to be unchanged.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "app/content/extractor/extract_reasons.hpp"
#include "app/content/extractor/extractor.hpp"
#include "tests/app/content/extractor/extractor_fixture.hpp"

namespace vantle::app::content {
namespace extractor_sandbox_test {
namespace {

namespace fs = std::filesystem;

constexpr const char* kKilled = "killed";

struct ProbeCase {
  std::string probe;  // the probe and its arguments, with W for the folder it works in
  std::string expected;
};

// Everything about each entry below `root` that a change could touch.
std::map<std::string, std::string> snapshot(const std::string& root) {
  std::map<std::string, std::string> entries;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
    struct stat facts {};
    ::lstat(entry.path().c_str(), &facts);
    std::ostringstream about;
    about << facts.st_mode << ' ' << facts.st_uid << ' ' << facts.st_size << ' ' << facts.st_nlink
          << ' ' << facts.st_mtim.tv_sec << '.' << facts.st_mtim.tv_nsec << ' '
          << facts.st_ctim.tv_sec << '.' << facts.st_ctim.tv_nsec;
    char names[1024];
    const ssize_t length = ::llistxattr(entry.path().c_str(), names, sizeof names);
    if (length > 0) about << ' ' << std::string(names, static_cast<size_t>(length));
    if (S_ISREG(facts.st_mode)) {
      std::ifstream in(entry.path(), std::ios::binary);
      about << ' ' << std::string(std::istreambuf_iterator<char>(in), {});
    }
    entries[entry.path().string()] = about.str();
  }
  return entries;
}

// The folder's own name may hold "W/" too, so the search goes on after each replacement.
std::string withFolder(std::string words, const std::string& folder) {
  for (size_t at = 0; (at = words.find("W/", at)) != std::string::npos; at += folder.size()) {
    words.replace(at, 1, folder);
  }
  return words;
}

class ExtractorSandboxTest : public ::testing::Test, public extractor_testing::ExtractorFixture {};

TEST_F(ExtractorSandboxTest, RefusesOrEndsEachWayOutAndAllowsWhatReadersNeed) {
  const std::string refused = "refused EACCES";
  const std::string missing = "refused ENOSYS";
  const ProbeCase cases[] = {
      // No file is opened to be changed, created or truncated, nor changed otherwise.
      {"open-write W/existing", refused},
      {"open-read-write W/existing", refused},
      {"open-create W/new", refused},
      {"open-truncate W/existing", refused},
      {"openat-append W/existing", refused},
      {"open-temporary W/", refused},
      {"openat2 W/existing", missing},
      {"creat W/new", refused},
      {"unlink W/existing", refused},
      {"unlinkat W/existing", refused},
      {"rename W/existing W/moved", refused},
      {"renameat2 W/existing W/moved", refused},
      {"mkdir W/new", refused},
      {"rmdir W/sub", refused},
      {"link W/existing W/hard", refused},
      {"symlink W/existing W/soft", refused},
      {"mkfifo W/fifo", refused},
      {"chmod W/existing", refused},
      {"fchmod W/existing", refused},
      {"fchmodat2 W/existing", refused},
      {"chown W/existing", refused},
      {"fchown W/existing", refused},
      {"truncate W/existing", refused},
      {"ftruncate W/existing", refused},
      {"utimensat W/existing", refused},
      {"utimes W/existing", refused},
      {"setxattr W/existing", refused},
      {"fsetxattr W/existing", refused},
      {"removexattr W/existing", refused},
      // Of the descriptors it was given, only the reply channel and standard error take writes;
      // a file it opens can only be read.
      {"write-requests", refused},
      {"write-requests-high-bits", refused},
      {"write-file W/existing", "refused EBADF"},
      {"sendfile W/existing", refused},
      // No network.
      {"socket-unix", refused},
      {"socket-inet", refused},
      {"socket-inet6", refused},
      {"socket-netlink", refused},
      {"socketpair", refused},
      // What the filter cannot look into is not there.
      {"clone3", missing},
      {"io_uring", missing},
      // No new process, no reach into other processes or the system.
      {"fork", kKilled},
      {"vfork", kKilled},
      {"execve", kKilled},
      {"execveat", kKilled},
      {"ptrace", kKilled},
      {"kill-parent", kKilled},
      {"kill-group", kKilled},
      {"mount W/sub", kKilled},
      {"unshare", kKilled},
      {"tiocsti", kKilled},
      {"tiocsti-high-bits", kKilled},
      // What readers and the sanitizers' runtime need.
      {"read-file W/existing", "allowed"},
      {"write-stderr", "allowed"},
      {"write-own-pipe", "allowed"},
      {"thread", "allowed"},
      {"map-memory", "allowed"},
      {"signal-self", "allowed"},
  };
  const std::string work = folder.root + "/work";
  fs::create_directory(work);
  fs::create_directory(work + "/sub");
  const std::string existing = file("work/existing", "what was there");
  ::setxattr(existing.c_str(), "user.kept", "v", 1, 0);  // where the file system has them
  ::chmod(existing.c_str(), 0644);
  const std::map<std::string, std::string> before = snapshot(work);

  ExtractorOptions options = optionsFor(VANTLE_SCRIPTED_EXTRACT);
  Extractor extractor(options);
  for (const ProbeCase& c : cases) {
    SCOPED_TRACE(c.probe);
    const ReadOutcome outcome =
        extractor.read(file("script", "probe " + withFolder(c.probe, work)));
    if (c.expected == kKilled) {
      EXPECT_EQ(outcome.status, ReadStatus::failed);
      EXPECT_EQ(outcome.reason, kReaderCrashed);
      EXPECT_EQ(extractor.lastEndSignal(), SIGSYS);
    } else {
      EXPECT_EQ(outcome.status, ReadStatus::read) << outcome.reason;
      EXPECT_EQ(outcome.document.text, c.expected);
    }
    EXPECT_EQ(snapshot(work), before);
  }
  EXPECT_EQ(extractor_testing::zombieChildren(), std::vector<pid_t>{});
}

TEST_F(ExtractorSandboxTest, TheProcessHoldsNoDescriptorButItsChannelItsStandardErrorAndItsFile) {
  // A descriptor of the caller's that its children would inherit.
  const int inheritable = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(inheritable, 0);
  Extractor extractor(optionsFor(VANTLE_SCRIPTED_EXTRACT));
  const ReadOutcome outcome = extractor.read(file("script", "descriptors"));
  ::close(inheritable);
  // 0 and 1 the channel, 2 standard error, 3 the file being read.
  EXPECT_EQ(outcome.document.text, "0 1 2 3");
}

}  // namespace
}  // namespace extractor_sandbox_test
}  // namespace vantle::app::content
