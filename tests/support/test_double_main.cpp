// vantle-test-double: the test stand-in for the desktop app as a program of
// its own, for trying the client by hand and for benchmarks. It answers every
// request with one fixed reply until SIGINT or SIGTERM.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <mutex>
#include <optional>
#include <string>

#include "tests/support/fake_app.hpp"

namespace {

using vantle::testing::FakeApp;
using vantle::testing::ReceivedRequest;
using vantle::testing::Reply;

constexpr const char* kUsage =
    "usage: vantle-test-double --socket PATH [--json TEXT | --raw TEXT | --zero | --no-data | "
    "--silent]\n"
    "                          [--delay SECONDS] [--log FILE]\n";

struct Options {
  std::string socketPath;
  Reply reply = Reply::json("{}");
  double delaySeconds = 0;
  std::optional<std::string> logPath;
};

[[noreturn]] void usageError(const std::string& message) {
  std::fprintf(stderr, "vantle-test-double: %s\n%s", message.c_str(), kUsage);
  std::exit(2);
}

Options parseArguments(int argc, char** argv) {
  Options options;
  bool replyChosen = false;
  auto chooseReply = [&](const std::string& flag, Reply reply) {
    if (replyChosen) usageError("only one reply option may be given (" + flag + ")");
    replyChosen = true;
    options.reply = std::move(reply);
  };
  for (int i = 1; i < argc; ++i) {
    const std::string flag = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) usageError(flag + " needs a value");
      return argv[++i];
    };
    if (flag == "--help" || flag == "-h") {
      std::fputs(kUsage, stdout);
      std::exit(0);
    } else if (flag == "--socket") {
      options.socketPath = value();
    } else if (flag == "--json") {
      chooseReply(flag, Reply::json(value()));
    } else if (flag == "--raw") {
      chooseReply(flag, Reply::raw(value()));
    } else if (flag == "--zero") {
      chooseReply(flag, Reply::zeroBytes());
    } else if (flag == "--no-data") {
      chooseReply(flag, Reply::noData());
    } else if (flag == "--silent") {
      chooseReply(flag, Reply::silent());
    } else if (flag == "--delay") {
      const std::string text = value();
      char* end = nullptr;
      errno = 0;
      options.delaySeconds = std::strtod(text.c_str(), &end);
      if (text.empty() || *end != '\0' || errno != 0 || !(options.delaySeconds >= 0)) {
        usageError("--delay needs a number of seconds, not '" + text + "'");
      }
    } else if (flag == "--log") {
      options.logPath = value();
    } else {
      usageError("unknown argument '" + flag + "'");
    }
  }
  if (options.socketPath.empty()) usageError("--socket is required");
  options.reply.delaySeconds = options.delaySeconds;
  return options;
}

}  // namespace

int main(int argc, char** argv) {
  const Options options = parseArguments(argc, argv);

  // Blocked before any thread starts, so every thread inherits the block and
  // sigwait() below is the only place these signals land.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  int logFd = -1;
  if (options.logPath) {
    logFd = open(options.logPath->c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (logFd < 0) {
      std::fprintf(stderr, "vantle-test-double: cannot open %s: %s\n", options.logPath->c_str(),
                   std::strerror(errno));
      return 1;
    }
  }

  // Declared before the app so it outlives the connection threads using it.
  std::mutex logMutex;
  try {
    FakeApp app(options.socketPath);
    app.setDefault(options.reply);
    if (logFd >= 0) {
      // One unbuffered write per request, made before the reply is sent, so
      // whoever got a reply can already read the matching line.
      app.onRequest([&](const ReceivedRequest& request) {
        const std::string line = request.data.value_or("") + "\n";
        std::lock_guard lock(logMutex);
        size_t written = 0;
        while (written < line.size()) {
          const ssize_t n = write(logFd, line.data() + written, line.size() - written);
          if (n < 0 && errno == EINTR) continue;
          if (n <= 0) break;
          written += static_cast<size_t>(n);
        }
      });
    }
    std::printf("listening on %s\n", app.socketPath().c_str());
    std::fflush(stdout);

    int received = 0;
    while (sigwait(&stopSignals, &received) != 0) {
    }
  } catch (const std::exception& error) {
    std::fprintf(stderr, "vantle-test-double: %s\n", error.what());
    if (logFd >= 0) close(logFd);
    return 1;
  }
  if (logFd >= 0) close(logFd);
  return 0;
}
