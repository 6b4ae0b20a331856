// The tool used carelessly or against it: output that cannot be written, standard descriptors
// that are closed, files that never end, a TCP service that never answers, numbers and "--" where
// they do not belong, and a wait interrupted by the user.
#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "tests/e2e/tcp_search_service.hpp"
#include "tests/e2e/vantle_run.hpp"

namespace vantle::e2e {
namespace hardening_test {
namespace {

using nlohmann::json;

// How standard output is set up for the child.
enum class Out {
  devFull,     // /dev/full: every write fails with "No space left on device"
  closed,      // descriptor 1 closed
  readerGone,  // a pipe whose reader has already closed it
};

// A program started by hand, for what runProcess cannot set up: a chosen standard output, SIGPIPE
// ignored, and a signal sent while it runs. Standard error is read through a pipe.
class Child {
 public:
  // The argument list is taken by value because execve wants pointers to writable strings, so the
  // object needs its own copy to point into. The program in argv[0] is not searched for in PATH.
  Child(std::vector<std::string> argv, const std::vector<std::string>& environment,
        const std::string& workingDirectory, Out out, bool ignorePipeSignal = false) {
    // Both ends are close-on-exec, so the started program keeps only the copy that dup2 puts on
    // descriptor 2, as dup2 clears that flag on the copy.
    int err[2];
    if (::pipe2(err, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    // Stays -1 for Out::closed, which the child branch below takes as the order to close
    // descriptor 1.
    int outFd = -1;
    if (out == Out::devFull) outFd = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    if (out == Out::readerGone) {
      int pipe[2];
      if (::pipe2(pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
      ::close(pipe[0]);
      // The read end is gone before the fork, so even the program's first write finds no reader
      // and the outcome does not depend on timing.
      outFd = pipe[1];
    }
    // The pointer arrays are built before the fork because allocating memory is not allowed
    // between fork and exec in a process that may have threads. They point into `argv` and `env`,
    // so neither may change from here on. Both arrays must end with a null pointer.
    std::vector<char*> argvPointers;
    for (auto& word : argv) argvPointers.push_back(word.data());
    argvPointers.push_back(nullptr);
    std::vector<std::string> env = environment;
    std::vector<char*> envPointers;
    for (auto& entry : env) envPointers.push_back(entry.data());
    envPointers.push_back(nullptr);

    pid_ = ::fork();
    if (pid_ == 0) {
      // Only calls that are safe between fork and exec.
      sigset_t none;
      // A blocked signal mask and ignored signals survive execve. Without this reset the program
      // would inherit whatever the test runner had set, and the tests that expect death by a
      // signal could hang or see another status.
      sigemptyset(&none);
      ::sigprocmask(SIG_SETMASK, &none, nullptr);
      ::signal(SIGPIPE, ignorePipeSignal ? SIG_IGN : SIG_DFL);
      ::signal(SIGINT, SIG_DFL);
      ::signal(SIGTERM, SIG_DFL);
      int null = ::open("/dev/null", O_RDONLY);
      ::dup2(null, 0);
      // With descriptor 1 closed it is the lowest free number, as 0 and 2 are in use, so the next
      // file or socket the program opens can land on it. The socket search test below depends on
      // this.
      if (outFd >= 0) {
        ::dup2(outFd, 1);
      } else {
        ::close(1);
      }
      ::dup2(err[1], 2);
      // 126 and 127 mark a program that never started. They differ from the statuses these tests
      // expect, so a broken setup cannot pass for a result.
      if (::chdir(workingDirectory.c_str()) != 0) ::_exit(126);
      ::execve(argvPointers[0], argvPointers.data(), envPointers.data());
      ::_exit(127);
    }
    ::close(err[1]);
    // The parent gives up its copies of the write ends. If it kept err[1], the error stream would
    // never reach its end and wait() would run into its time limit.
    if (outFd >= 0) ::close(outFd);
    errFd_ = err[0];
  }
  // A failed ASSERT can leave a test before wait(), so a program still running is killed and
  // reaped here. The process and the descriptor need a single owner: startProgram returns the
  // object as a temporary, which is built in place and not copied.
  ~Child() {
    if (pid_ > 0 && !reaped_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (errFd_ >= 0) ::close(errFd_);
  }

  // Reads standard error until it holds `text` (true) or `seconds` pass.
  bool waitForErr(const std::string& text, double seconds = 10) {
    auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    // The search runs over everything read so far, so a text split over two reads is still found.
    // The result is also false when the stream ends first, as when the program dies early.
    while (err_.find(text) == std::string::npos) {
      if (std::chrono::steady_clock::now() >= until || !readErr(50)) return false;
    }
    return true;
  }

  // Call it before wait(): once the process is reaped, its number may belong to another one.
  void signal(int number) { ::kill(pid_, number); }

  // Waits for the end (at most `seconds`, then kills it): the exit code, or 128 + the signal.
  int wait(double seconds = 30) {
    // One deadline covers both loops. The stream is drained first, since a program that fills the
    // pipe would block in its write and never end, and so that err() is complete on return. A
    // program killed at the deadline gives 128 + 9 = 137.
    auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (readErr(50)) {
      if (std::chrono::steady_clock::now() >= until) ::kill(pid_, SIGKILL);
    }
    int status = 0;
    // The stream can end before the process does, so its exit is polled for separately. WNOHANG
    // keeps the deadline in force, where a blocking waitpid could wait forever.
    while (true) {
      pid_t done = ::waitpid(pid_, &status, WNOHANG);
      if (done == pid_) break;
      if (std::chrono::steady_clock::now() >= until) ::kill(pid_, SIGKILL);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    reaped_ = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  const std::string& err() const { return err_; }

 private:
  // One poll of `ms`: false at the end of the stream.
  bool readErr(int ms) {
    pollfd entry{errFd_, POLLIN, 0};
    // A poll that times out or is interrupted counts as "still open", and the callers check their
    // own deadline. A closed stream also wakes poll, and read then returns 0 once the remaining
    // text has been taken.
    if (::poll(&entry, 1, ms) <= 0) return true;
    char buffer[4096];
    ssize_t got = ::read(errFd_, buffer, sizeof buffer);
    if (got <= 0) return false;
    err_.append(buffer, static_cast<size_t>(got));
    return true;
  }

  pid_t pid_ = -1;
  int errFd_ = -1;
  // Set once waitpid has collected the process, so that the destructor does not signal a number
  // the system may have given to another process.
  bool reaped_ = false;
  std::string err_;
};

class HardeningTest : public VantleTest {
 protected:
  // `vantle args...`
  Child start(const std::vector<std::string>& args, Out out, bool ignorePipeSignal = false) {
    std::vector<std::string> argv{VANTLE_BINARY};
    argv.insert(argv.end(), args.begin(), args.end());
    return startProgram(argv, out, ignorePipeSignal);
  }
  Child startProgram(const std::vector<std::string>& argv, Out out, bool ignorePipeSignal = false) {
    return Child(argv, sandbox.environment({}), sandbox.home, out, ignorePipeSignal);
  }
};

// --- Output that cannot be written ---

struct UnwrittenCase {
  // Becomes part of the test's name, so it must be unique and hold only letters, digits and
  // underscores. `args` needs at least one word, because the test looks at args[0] to choose the
  // app's answer.
  const char* name;
  std::vector<std::string> args;
  Out out;
  bool ignorePipeSignal;
  std::string err;
};

constexpr const char* kStatusAnswer = R"({"state": "idle", "status": "Home: 2 files"})";
constexpr const char* kSearchAnswer =
    R"({"results": [{"path": "/a/b", "isDir": false, "score": 80, "quality": 2}]})";

class UnwrittenOutputTest : public HardeningTest,
                            public ::testing::WithParamInterface<UnwrittenCase> {};

TEST_P(UnwrittenOutputTest, EndsWithStatusOneAndTheReason) {
  startApp(Reply::json(GetParam().args[0] == "search" ? kSearchAnswer : kStatusAnswer));
  Child child = start(GetParam().args, GetParam().out, GetParam().ignorePipeSignal);
  EXPECT_EQ(child.wait(), 1);
  // Compared after wait(), which has read the stream to its end; the whole text must match, so a
  // second message would fail the test.
  EXPECT_EQ(child.err(), GetParam().err);
}

// The rows cover three different write errors. "Broken pipe" can only be reported when SIGPIPE is
// ignored, hence the `true` in that row: by default the signal would end the program before write
// returned.
INSTANTIATE_TEST_SUITE_P(
    Cases, UnwrittenOutputTest,
    ::testing::Values(UnwrittenCase{"StatusToAFullDisk",
                                    {"status"},
                                    Out::devFull,
                                    false,
                                    "Error: write error: No space left on device\n"},
                      UnwrittenCase{"HelpWithStandardOutputClosed",
                                    {"--help"},
                                    Out::closed,
                                    false,
                                    "Error: write error: Bad file descriptor\n"},
                      UnwrittenCase{"SearchIntoAPipeNobodyReads",
                                    {"search", "b"},
                                    Out::readerGone,
                                    true,
                                    "Error: write error: Broken pipe\n"},
                      UnwrittenCase{"JsonToAFullDisk",
                                    {"status", "--json"},
                                    Out::devFull,
                                    false,
                                    "Error: write error: No space left on device\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// The counterpart of the "Broken pipe" row, with the signal left at its default. The program dies
// inside the write, which wait() gives as 128 + 13 = 141 on Linux, and has no chance to print a
// message.
TEST_F(HardeningTest, APipeNobodyReadsStillEndsBySigpipeWhenItIsNotIgnored) {
  startApp(Reply::json(kSearchAnswer));
  Child child = start({"search", "b"}, Out::readerGone);
  EXPECT_EQ(child.wait(), 128 + SIGPIPE);
  EXPECT_EQ(child.err(), "");
}

TEST_F(HardeningTest, FollowingChangesStopsAtTheFirstFailedWrite) {
  startApp();
  app->setDefault(Reply::json(R"({"status": "+ /a/b", "payload": "{\"now\": 100}"})"));
  Child child = start({"changes", "list", "--follow"}, Out::devFull);
  // If following went on after the failed write, the program would be killed after 20 seconds and
  // the status would be 137, not 1.
  EXPECT_EQ(child.wait(20), 1);
  EXPECT_EQ(child.err(), "Error: write error: No space left on device\n");
}

TEST_F(HardeningTest, TheOtherProgramsFailTooWhenTheirOutputCannotBeWritten) {
  struct Program {
    std::vector<std::string> argv;
    std::string name;
  };
  // These programs start their message with their own name instead of "Error". Each row needs a
  // word after the program, since argv[1] labels a failure.
  for (const Program& program : {Program{{VANTLE_APP, "--help"}, "vantle-app"},
                                 Program{{VANTLE_APP, "--version"}, "vantle-app"},
                                 Program{{VANTLE_EVENTS, "--help"}, "vantle-events"},
                                 Program{{VANTLE_EVENTS, "current"}, "vantle-events"},
                                 Program{{VANTLE_LOG, "--help"}, "vantle-log"}}) {
    Child child = startProgram(program.argv, Out::devFull);
    EXPECT_EQ(child.wait(), 1) << program.argv[1];
    EXPECT_EQ(child.err(), program.name + ": write error: No space left on device\n")
        << program.argv[1];
  }
}

TEST_F(HardeningTest, TheAppReadsItsPortInDecimal) {
  // The values fail for different reasons: a hexadecimal prefix, a leading blank that strtol would
  // skip, a number above 65535, and no digits at all.
  for (const char* port : {"0x10", " 80", "70000", ""}) {
    auto result = testing::runProcess({VANTLE_APP, "--port", port, "--no-tcp"},
                                      sandbox.environment({}), sandbox.home, 10);
    EXPECT_EQ(result.status, 64) << port;
    EXPECT_NE(result.err.find("not a port number"), std::string::npos) << result.err;
  }
}

// --- The TCP search ---

TEST_F(HardeningTest, SocketSearchWithStandardOutputClosedNeverWritesIntoTheConnection) {
  // The socket could be given the free descriptor 1, and printed results would then go to the
  // service. Receiving exactly the query and its newline shows that this did not happen.
  TcpSearchService service(TcpSearchService::Mode::answer, "/a/b\n/a/c\n");
  Child child = start({"search", "--socket", "--port", service.port(), "b"}, Out::closed);
  EXPECT_EQ(child.wait(), 1);
  EXPECT_EQ(service.received(), "b\n");
  EXPECT_EQ(child.err(), "Error: write error: Bad file descriptor\n");
}

// The service gets the query, so the send has succeeded and the time runs out while waiting for
// the answer. That gives status -2, where a send that times out gives -1.
TEST_F(HardeningTest, ASilentSearchServiceTimesOutWithTheSearchTimeOut) {
  TcpSearchService service(TcpSearchService::Mode::silent);
  auto started = std::chrono::steady_clock::now();
  auto result = run({"search", "--socket", "--port", service.port(), "b"});
  double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "Error: Mach port send failed (status -2)\n");
  EXPECT_GE(seconds, 9.5);  // the search's 10 seconds, not the send's 2
  EXPECT_EQ(service.received(), "b\n");
}

TEST_F(HardeningTest, ASearchServiceThatNeverAcceptsTimesOutWithTheSendTimeOut) {
  TcpSearchService service(TcpSearchService::Mode::neverAccept);
  auto result = run({"search", "--socket", "--port", service.port(), "b"}, {}, 20);
  // The limit of 20 seconds belongs to the test; `timedOut` being false shows that the tool gave
  // up by itself.
  EXPECT_FALSE(result.timedOut);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "Error: Mach port send failed (status -1)\n");
}

// --- Files that never end ---

TEST_F(HardeningTest, ACodeFileThatNeverEndsIsRefusedWithNothingSent) {
  startApp();
  // /dev/zero reports a size of 0, so looking at the size beforehand would let it through; the
  // limit has to be applied while reading. 16777216 bytes are 16 * 1024 * 1024, or 16 MiB.
  auto result = run({"script", "write", "tidy", "--code-file", "/dev/zero"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err,
            "Error: could not read /dev/zero: the file is larger than 16777216 bytes\n");
  EXPECT_TRUE(app->requests().empty());
}

// --- Usage errors: numbers, "--", line breaks ---

struct UsageCase {
  std::vector<std::string> args;
  std::string message;  // the "Error: " line
};

// GoogleTest calls this to show a row. The brackets make blanks and empty arguments visible: ""
// prints as [] and " 5" as [ 5].
void PrintTo(const UsageCase& c, std::ostream* out) {
  for (const auto& arg : c.args) *out << '[' << arg << "] ";
}

class RefusedCommandLineTest : public HardeningTest,
                               public ::testing::WithParamInterface<UsageCase> {};

TEST_P(RefusedCommandLineTest, IsRefusedBeforeAnythingIsSent) {
  startApp();
  auto result = run(GetParam().args);
  EXPECT_EQ(result.status, 64);
  EXPECT_EQ(result.out, "");
  // Only the first line is compared, so more text may follow it. Without a newline, find gives
  // npos and substr keeps the whole text.
  EXPECT_EQ(result.err.substr(0, result.err.find('\n')), "Error: " + GetParam().message);
  EXPECT_TRUE(app->requests().empty());
}

// Begins with a blank, so an empty value leaves two blanks in a row in the message: "Value "
// followed by " is not a decimal number".
const std::string kNotDecimal = " is not a decimal number";
const std::string kDashDash = ": a value is missing: \"--\" ends the options";

// "0x1p3" and "1e3" are numbers to strtod (8 and 1000) but are refused here. Port 70000 reads as a
// whole number and fails the range check instead, with its own message. A "--" is refused as an
// option's value even when joined by "=", while a lone "--" leaves the query missing.
INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedCommandLineTest,
    ::testing::Values(
        UsageCase{{"changes", "list", "--since", ""}, "--since: Value " + kNotDecimal},
        UsageCase{{"changes", "list", "--since", " 5"}, "--since: Value  5" + kNotDecimal},
        UsageCase{{"changes", "list", "--since", "0x10"}, "--since: Value 0x10" + kNotDecimal},
        UsageCase{{"changes", "list", "--for", "0x1p3"}, "--for: Value 0x1p3" + kNotDecimal},
        UsageCase{{"changes", "list", "--for", "1e3"}, "--for: Value 1e3" + kNotDecimal},
        UsageCase{{"changes", "list", "--count", "0x10"},
                  "--count: Value 0x10 is not a whole number"},
        UsageCase{{"filter", "write", "Docs", "--kind", "quick", "--hue", ""},
                  "--hue: Value " + kNotDecimal},
        UsageCase{{"search", "--port", "0x10", "-s", "x"},
                  "--port: Value 0x10 is not a whole number"},
        UsageCase{{"search", "--port", "70000", "-s", "x"}, "--port must be 1 to 65535"},
        UsageCase{{"search", "--socket", "two\nlines"},
                  "a query sent with --socket cannot hold a line break"},
        UsageCase{{"search", "--scope", "--", "q"}, "--scope" + kDashDash},
        UsageCase{{"--scope", "--", "q"}, "--scope" + kDashDash},
        UsageCase{{"reindex", "--scope", "--", "home"}, "--scope" + kDashDash},
        UsageCase{{"search", "--mode=--", "q"}, "--mode" + kDashDash},
        UsageCase{{"--"}, "query is required"}, UsageCase{{"search", "--"}, "query is required"}));

TEST_F(HardeningTest, DashDashIsStillAQueryAfterTheEndOfOptions) {
  startApp(Reply::json(R"({"results": []})"));
  // The first "--" ends the options and the second is then an ordinary word, the query.
  auto result = run({"search", "--count", "3", "--", "--"});
  EXPECT_EQ(result.status, 0) << result.err;
  auto request = onlyRequest();
  EXPECT_EQ(request["query"], "--");
  EXPECT_EQ(request["maxResults"], 3);
}

TEST_F(HardeningTest, DecimalNumbersStillPass) {
  startApp(Reply::json(R"({"status": "No changes"})"));
  auto result = run({"changes", "list", "--since", "2.5"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(app->requests().size(), 1u);
}

// --- Users' home folders ---

// "~name" is looked up in the password database, for a user that exists and one that does not,
// and the tool's own home folder there too when HOME is not set. (A user missing from
// /etc/passwd is what sends a lookup on to the other name services.)
TEST_F(HardeningTest, TildePathsFindUsersHomesAndLeaveUnknownUsersAlone) {
  passwd* root = ::getpwuid(0);
  passwd* me = ::getpwuid(::geteuid());
  ASSERT_NE(root, nullptr);
  ASSERT_NE(me, nullptr);
  struct Case {
    std::string argument;
    std::vector<std::string> environment;
    std::string sent;
  };
  // An unknown user's "~" is kept as an ordinary character. The path is then relative, so it is
  // sent below the sandbox's home folder, the current directory.
  const Case cases[] = {
      {std::string("~") + root->pw_name + "/x", {}, std::string(root->pw_dir) + "/x"},
      {"~no-such-user-of-vantle/x", {}, sandbox.home + "/~no-such-user-of-vantle/x"},
      {"~/x", {"HOME"}, std::string(me->pw_dir) + "/x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.argument);
    startApp(Reply::json(R"({"paths": []})"));
    auto result = run({"explain", "--json", c.argument}, c.environment);
    EXPECT_EQ(result.status, 0) << result.err;
    auto request = onlyRequest();
    // json::array spells out a list of one element; a single string in bare braces could be read
    // as the string itself.
    EXPECT_EQ(request["paths"], json::array({c.sent}));
  }
}

// --- Help ---

TEST_F(HardeningTest, HelpOfHelpIsTheToolsHelp) {
  // The texts are compared with what the tool prints now, not with a fixed copy, so rewording the
  // help does not break this test.
  auto help = run({"--help"});
  for (std::vector<std::string> args :
       {std::vector<std::string>{"help", "--help"}, {"help", "-h"}}) {
    auto result = run(args);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, help.out);
  }
  auto search = run({"help", "search", "--help"});
  EXPECT_EQ(search.status, 0);
  EXPECT_EQ(search.out, run({"search", "--help"}).out);
}

// --- An interrupted wait ---

TEST_F(HardeningTest, AnInterruptedReindexWaitEndsItsLineAndDiesByTheSignal) {
  // "indexing" stays true in every answer, so the wait cannot finish by itself and only the signal
  // ends it.
  const char* walking = R"({"scopes": [{"name": "Home", "rawValue": "home", "enabled": true,
      "indexed": false, "indexing": true, "count": 40}]})";
  for (int number : {SIGINT, SIGTERM}) {
    startApp(Reply::json(walking));
    app->setDefault(Reply::json(walking));
    Child child = start({"reindex", "--wait"}, Out::devFull);
    // The signal must not be sent before the progress text appears, or it could hit the program
    // while it is still starting and has no line to end.
    ASSERT_TRUE(child.waitForErr("indexing...")) << child.err();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    child.signal(number);
    // Gives 130 for SIGINT and 143 for SIGTERM, even though standard output is /dev/full, where a
    // failed write would have meant status 1.
    EXPECT_EQ(child.wait(), 128 + number);
    // Has to stop the test when it fails, because back() on an empty string is undefined.
    ASSERT_FALSE(child.err().empty());
    EXPECT_EQ(child.err().back(), '\n') << child.err();
  }
}

}  // namespace
}  // namespace hardening_test
}  // namespace vantle::e2e
