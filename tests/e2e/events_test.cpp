// `vantle-events` end to end: the built recorder run in a sandbox's home folder, read back with
// its own `current` and `list`.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/deadline.hpp"
#include "platform/event_flags.hpp"
#include "tests/support/run_process.hpp"
#include "tests/support/sandbox.hpp"

namespace vantle::e2e {
namespace events_test {
namespace {

namespace fs = std::filesystem;
using platform::Deadline;

// Each wait starts its own deadline of this length, so a test that hangs at several points can
// take a multiple of it. A normal run ends each wait as soon as its condition holds.
constexpr double kPatience = 30;  // seconds; generous for a loaded machine

// `vantle-events record` as a child process, started and waited for until it says "recording".
class Recording {
 public:
  Recording(const std::vector<std::string>& args, const std::vector<std::string>& environment) {
    int fds[2];
    // With O_CLOEXEC the child inherits neither end under its original number. The dup2 action
    // below makes a copy as descriptor 1 without that flag, so only standard output reaches the
    // pipe.
    if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    // The name depends only on the test process's id, so parallel test processes stay apart, but
    // two recordings alive in one process would share the file. Let one be destroyed before
    // starting the next.
    errorFile_ = fs::temp_directory_path() / ("vantle-events-stderr-" + std::to_string(getpid()));
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, errorFile_.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    std::vector<std::string> argv{VANTLE_EVENTS, "record"};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<std::string> env = environment;
    // The result points into the strings themselves, so `argv` and `env` must stay alive and
    // unchanged until posix_spawn returns. The closing null marks the end of each array.
    auto pointers = [](std::vector<std::string>& texts) {
      std::vector<char*> result;
      for (auto& text : texts) result.push_back(text.data());
      result.push_back(nullptr);
      return result;
    };
    auto argvPointers = pointers(argv);
    auto envPointers = pointers(env);
    const int spawned = posix_spawn(&pid_, VANTLE_EVENTS, &actions, nullptr, argvPointers.data(),
                                    envPointers.data());
    posix_spawn_file_actions_destroy(&actions);
    // The parent must drop its write end, or read() would never report the end of output when the
    // child exits early and waitUntilRecording would sit out the whole patience.
    close(fds[1]);
    output_ = fds[0];
    // posix_spawn returns its error number instead of setting errno. It is checked only now so
    // that the file actions and the write end are released on both paths.
    if (spawned != 0) throw std::runtime_error("cannot start vantle-events");
  }

  ~Recording() {
    // Ends the child even when a failed ASSERT left the test early. After an explicit stop() this
    // call does nothing but return the stored status.
    stop();
    close(output_);
    unlink(errorFile_.c_str());
  }

  // Standard output up to "recording\n", the end of output, or the patience running out.
  bool waitUntilRecording() {
    const Deadline deadline = Deadline::after(kPatience);
    while (out_.find("recording\n") == std::string::npos && !deadline.passed()) {
      pollfd ready{output_, POLLIN, 0};
      // A timeout (0) or an interrupted call (-1) goes back to the loop condition, which decides
      // whether any time is left.
      if (poll(&ready, 1, deadline.pollMilliseconds()) <= 0) continue;
      char buffer[256];
      const ssize_t count = read(output_, buffer, sizeof buffer);
      if (count <= 0) break;
      // The word may arrive in pieces, say "reco" and then "rding\n", so the search runs over
      // everything read so far.
      out_.append(buffer, static_cast<size_t>(count));
    }
    // Stricter than the loop's search: "x\nrecording\n" ends the loop but returns false, since
    // nothing else may appear on standard output.
    return out_ == "recording\n";
  }

  // SIGTERM, then the exit status (128 + signal when killed).
  int stop() {
    // Guards repeated calls, the destructor's included. Without it kill() would get -1, which
    // signals every process the user may signal.
    if (pid_ <= 0) return status_;
    kill(pid_, SIGTERM);
    const Deadline deadline = Deadline::after(kPatience);
    int status = 0;
    while (waitpid(pid_, &status, WNOHANG) == 0) {
      if (deadline.passed()) {
        // SIGKILL cannot be caught or ignored, so the blocking wait ends. The status becomes 128 +
        // 9 = 137, which a test expecting 0 reports.
        kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    pid_ = -1;
    // A recorder that died of SIGTERM instead of handling it gives 128 + 15 = 143, distinct from a
    // clean exit with 0.
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return status_;
  }

  std::string errorOutput() const {
    std::ifstream file(errorFile_);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
  }

 private:
  pid_t pid_ = -1;
  int status_ = -1;
  int output_ = -1;
  std::string out_;
  std::string errorFile_;
};

// One line of `list` output. list() fills it by position, so the order of the fields matters.
struct Line {
  uint64_t id;
  std::string path;
  uint32_t flags;
};

class EventsTest : public ::testing::Test {
 protected:
  testing::ProcessResult run(const std::vector<std::string>& args) {
    std::vector<std::string> argv{VANTLE_EVENTS};
    argv.insert(argv.end(), args.begin(), args.end());
    return testing::runProcess(argv, sandbox.environment(), sandbox.home, kPatience);
  }

  std::vector<Line> list(uint64_t since = 0) {
    // `since` is exclusive: after event 7 the listing starts at 8. Ids start at 1, so the default
    // 0 gives the whole history.
    const auto result = run({"list", "--since", std::to_string(since)});
    EXPECT_EQ(result.status, 0) << result.err;
    std::vector<Line> lines;
    std::istringstream text(result.out);
    for (std::string line; std::getline(text, line);) {
      const auto json = nlohmann::json::parse(line);
      // Together with the three at() calls, which throw on a missing member, this pins the record
      // to exactly id, path and flags.
      EXPECT_EQ(json.size(), 3u) << line;
      lines.push_back({json.at("id"), json.at("path"), json.at("flags")});
    }
    return lines;
  }

  // `list` again and again until `done` holds: the recorder flushes about once a second.
  std::vector<Line> listUntil(const std::function<bool(const std::vector<Line>&)>& done,
                              uint64_t since = 0) {
    const Deadline deadline = Deadline::after(kPatience);
    std::vector<Line> lines = list(since);
    while (!done(lines) && !deadline.passed()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      lines = list(since);
    }
    // On running out of patience the last listing is returned all the same, so callers must still
    // assert what they waited for.
    return lines;
  }

  static bool has(const std::vector<Line>& lines, const std::string& path, uint32_t flags) {
    for (const Line& line : lines) {
      // `flags` is a mask: all its bits must be set in one event, while further bits on that event
      // are ignored.
      if (line.path == path && (line.flags & flags) == flags) return true;
    }
    return false;
  }

  nlohmann::json current() {
    const auto result = run({"current"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    return nlohmann::json::parse(result.out);
  }

  testing::Sandbox sandbox;
};

TEST_F(EventsTest, UsageErrors) {
  const std::vector<std::vector<std::string>> cases = {{},
                                                       {"bogus"},
                                                       {"list", "--since"},
                                                       {"list", "--since", "x"},
                                                       {"current", "extra"},
                                                       {"record", "--bogus"}};
  for (const auto& args : cases) {
    const auto result = run(args);
    EXPECT_EQ(result.status, 64) << ::testing::PrintToString(args);
    EXPECT_EQ(result.out, "");
    // rfind with position 0 can match only at the start, so this checks the prefix.
    EXPECT_EQ(result.err.rfind("vantle-events: ", 0), 0u) << result.err;
    EXPECT_NE(result.err.find("usage: vantle-events record [FOLDER...]\n"), std::string::npos);
  }
  const auto help = run({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.rfind("usage: vantle-events", 0), 0u);
}

TEST_F(EventsTest, WithoutHistory) {
  EXPECT_EQ(run({"current"}).out, "{\"uuid\":\"\",\"eventId\":0}\n");
  const auto listed = run({"list"});
  EXPECT_EQ(listed.status, 0);
  EXPECT_EQ(listed.out, "");
  // Neither reading command may create the history as a side effect.
  EXPECT_FALSE(fs::exists(sandbox.stateHome + "/vantle/event-history"));
}

TEST_F(EventsTest, RecordsTheHomeFolderAndRestartsWithAGap) {
  const std::string home = sandbox.home;
  uint64_t lastBefore = 0;
  std::string uuid;
  {
    // No folder is named here, so this covers the default of recording the home folder; the
    // restart below names it. The enclosing block destroys this recorder before the next one
    // starts, as two cannot share a history.
    Recording recording({}, sandbox.environment());
    ASSERT_TRUE(recording.waitUntilRecording()) << recording.errorOutput();

    // The history is in the state folder, not recorded although it lies in no watched tree here.
    EXPECT_TRUE(fs::is_directory(sandbox.stateHome + "/vantle/event-history"));
    fs::create_directory(home + "/docs");
    std::ofstream(home + "/docs/note.txt") << "hello";
    fs::rename(home + "/docs/note.txt", home + "/moved.txt");
    // The byte 0xFF never occurs in valid UTF-8.
    std::ofstream(home + "/bad-\xff.txt") << "x";
    const auto lines = listUntil([&](const auto& got) {
      return has(got, home + "/moved.txt", platform::kEventRenamed) &&
             has(got, home + "/bad-\xef\xbf\xbd.txt", platform::kEventCreated);
    });
    EXPECT_TRUE(has(lines, home + "/docs", platform::kEventCreated | platform::kEventIsDir));
    EXPECT_TRUE(has(lines, home + "/moved.txt", platform::kEventRenamed | platform::kEventIsFile));
    // A path that is not UTF-8 comes out with U+FFFD for the bad byte.
    EXPECT_TRUE(has(lines, home + "/bad-\xef\xbf\xbd.txt", platform::kEventCreated));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front().id, 1u);

    // A second recorder on the same history is refused.
    const auto second = run({"record"});
    EXPECT_EQ(second.status, 1);
    EXPECT_EQ(second.out, "");
    EXPECT_NE(second.err.find("another recorder"), std::string::npos) << second.err;

    // On SIGTERM it ends cleanly, with what the kernel had queued for it recorded and flushed.
    std::ofstream(home + "/last.txt") << "z";
    EXPECT_EQ(recording.stop(), 0) << recording.errorOutput();
    const nlohmann::json position = current();
    uuid = position.at("uuid");
    lastBefore = position.at("eventId");
    // A UUID in text form has 32 hex digits and 4 hyphens.
    EXPECT_EQ(uuid.size(), 36u);
    const auto all = list();
    ASSERT_FALSE(all.empty());
    EXPECT_EQ(all.back().id, lastBefore);
    EXPECT_TRUE(has(all, home + "/last.txt", platform::kEventCreated | platform::kEventIsFile));
  }

  Recording again({home}, sandbox.environment());
  ASSERT_TRUE(again.waitUntilRecording()) << again.errorOutput();
  // Listed once without polling, so the gap event must already be readable when the recorder says
  // "recording".
  const auto after = list(lastBefore);
  ASSERT_FALSE(after.empty());
  EXPECT_EQ(after.front().id, lastBefore + 1);
  EXPECT_EQ(after.front().path, "/");
  // Compared for equality, not as a mask: the gap event carries these two flags and no others.
  EXPECT_EQ(after.front().flags, platform::kEventUserDropped | platform::kEventMustScan);
  // The same uuid shows that the old history was continued, which is what keeps `lastBefore`
  // meaningful as a starting point.
  EXPECT_EQ(current().at("uuid"), uuid);
}

}  // namespace
}  // namespace events_test
}  // namespace vantle::e2e
