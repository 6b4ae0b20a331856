// The extractor's client: one child process, its requests and replies, its time and memory.
#include "app/content/extractor/extractor.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "app/content/extractor/extract_reasons.hpp"
#include "app/content/extractor/extractor_location.hpp"
#include "app/content/extractor/extractor_protocol.hpp"
#include "platform/child_start.hpp"

// Runs a child process over a socket pair and turns one path at a time into a ReadOutcome. read()
// checks the path, starts a child when none runs or the old one is out of step, and leaves the
// rest to exchange(), which sends one frame and takes one reply. A timeout, too much memory or a
// damaged reply goes through stop(), which clears pid_, so the next read starts afresh. start()
// sets pid_, channel_ and residentSize_ together, and stop() gives them up together.
extern char** environ;

namespace vantle::app::content {
namespace {

// How often the child's resident size is looked at while it reads: a reader that swells at a few
// gigabytes a second gets a few tens of megabytes past the limit at most.
constexpr int kMemoryTickMilliseconds = 10;
// A child told that no request follows ends at once; one that was killed is gone as soon as the
// kernel lets it go, unless it is stuck in a file system that does not answer.
constexpr double kEndSeconds = 1;
constexpr double kKilledSeconds = 2;

ReadOutcome failedWith(const char* reason) {
  ReadOutcome outcome;
  outcome.status = ReadStatus::failed;
  outcome.reason = reason;
  return outcome;
}

// Takes less than a second, since tv_nsec must stay below 1,000,000,000; reap() asks for 16 ms at
// most. A signal may cut the pause short, which only brings the next look forward.
void pause(int milliseconds) {
  timespec span{0, milliseconds * 1'000'000L};
  ::nanosleep(&span, nullptr);
}

}  // namespace

Extractor::Extractor(ExtractorOptions options) : options_(std::move(options)) {}

Extractor::~Extractor() {
  stop(/*kill=*/false);
  // One try each without waiting, so that a child stuck in the kernel does not hold up the
  // destructor.
  for (pid_t straggler : stragglers_) ::waitpid(straggler, nullptr, WNOHANG);
}

bool Extractor::start() {
  if (options_.program.empty()) options_.program = extractorProgram();
  if (options_.program.empty()) return false;
  int fds[2];
  // Close-on-exec keeps both ends out of programs that other threads start meanwhile. A stray copy
  // of our end would keep the child from ever seeing the end of its requests.
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return false;
  platform::UniqueFd ours(fds[0]);
  // Closed here when start() returns, which leaves the child with the only copy: its death then
  // shows as end of file on channel_.
  platform::UniqueFd theirs(fds[1]);

  // At least 1, because the program answers a memory of 0 with its usage message and exits.
  std::vector<std::string> words{options_.program, "--memory",
                                 std::to_string(std::max<uint64_t>(1, options_.memoryBytes))};
  if (options_.idle) words.emplace_back("--idle");
  // The pointers lead into the strings of `words`, so they are taken only once the last word is
  // in, and `words` has to outlive the spawn.
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  // The channel as 0 (requests) and 1 (replies), standard error shared, nothing else.
  platform::ChildDescriptors descriptors;
  descriptors.give(theirs.get(), STDIN_FILENO)
      .give(theirs.get(), STDOUT_FILENO)
      .closeFrom(STDERR_FILENO + 1);
  platform::ChildAttributes attributes;
  pid_t pid = -1;
  if (posix_spawn(&pid, options_.program.c_str(), descriptors.get(), attributes.get(), argv.data(),
                  environ) != 0) {
    return false;
  }
  pid_ = pid;
  channel_ = std::move(ours);
  residentSize_.reset(
      ::open(("/proc/" + std::to_string(pid) + "/statm").c_str(), O_RDONLY | O_CLOEXEC));
  return true;
}

// Polls, since waitpid has no timeout of its own. The child is looked at before the deadline is,
// so even a wait of 0 seconds gives it one look. pid_ is cleared only when true is returned.
bool Extractor::reap(double seconds) {
  const platform::Deadline deadline = platform::Deadline::after(seconds);
  int wait = 1;
  for (;;) {
    int status = 0;
    const pid_t ended = ::waitpid(pid_, &status, WNOHANG);
    // ECHILD: a caller that ignores SIGCHLD has the kernel reap its children; the status is lost.
    if (ended == pid_ || (ended < 0 && errno == ECHILD)) {
      // A lost status is kept as signal 0 and exit status -1, which exchange() reports as a crash
      // and not as a missing sandbox.
      const bool known = ended == pid_;
      lastEndSignal_ = known && WIFSIGNALED(status) ? WTERMSIG(status) : 0;
      lastExitStatus_ = known && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      pid_ = -1;
      return true;
    }
    if (ended < 0 && errno != EINTR) return false;
    if (deadline.passed()) return false;
    pause(wait);
    // The pauses run 1, 2, 4, 8, 16, 16 ms: a child that ends at once is noticed quickly, and a
    // slow one costs few wakeups.
    wait = std::min(wait * 2, 16);
  }
}

void Extractor::stop(bool kill) {
  if (pid_ < 0) return;
  // Closing the channel is what tells the child that no request follows: its next read finds the
  // end and serveRequests() returns. It has to come before the wait below.
  channel_.reset();
  residentSize_.reset();
  if (!kill && reap(kEndSeconds)) return;
  ::kill(pid_, SIGKILL);
  if (!reap(kKilledSeconds)) {
    // Giving up the pid here lets the next read start another child while this one is still on its
    // way out.
    stragglers_.push_back(pid_);
    pid_ = -1;
  }
}

void Extractor::reapStragglers() {
  std::erase_if(stragglers_, [](pid_t straggler) {
    const pid_t ended = ::waitpid(straggler, nullptr, WNOHANG);
    // ECHILD drops the entry too, as there is nothing left to reap.
    return ended == straggler || (ended < 0 && errno == ECHILD);
  });
}

// Peeks without waiting. Between two requests only "would block" is right: a byte found now would
// be taken for the start of the next reply, and 0 means that the child has closed its end.
bool Extractor::outOfStep() {
  char byte;
  const ssize_t got = ::recv(channel_.get(), &byte, 1, MSG_PEEK | MSG_DONTWAIT);
  return got >= 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
}

uint64_t Extractor::residentBytes() const {
  if (!residentSize_) return 0;
  char text[128];
  // Offset 0 each time makes the kernel write out fresh figures, so one descriptor serves for the
  // child's whole life.
  const ssize_t got = ::pread(residentSize_.get(), text, sizeof text - 1, 0);
  if (got <= 0) return 0;
  text[got] = '\0';
  // "size resident shared ...", in pages.
  char* end = nullptr;
  // For "50000 2560 900" the first call stops after 50000 and the second gives 2560; with pages of
  // 4096 bytes the result is 10485760.
  std::strtoull(text, &end, 10);
  const unsigned long long pages = std::strtoull(end, nullptr, 10);
  return static_cast<uint64_t>(pages) * static_cast<uint64_t>(::sysconf(_SC_PAGESIZE));
}

Extractor::Wait Extractor::send(const std::string& frame, const platform::Deadline& deadline) {
  size_t done = 0;
  while (done < frame.size()) {
    pollfd ready{channel_.get(), POLLOUT, 0};
    const int polled = ::poll(&ready, 1, deadline.pollMilliseconds());
    if (polled < 0 && errno == EINTR) continue;
    if (polled == 0) return Wait::timedOut;
    // MSG_NOSIGNAL turns a write to a dead child into an error; otherwise SIGPIPE could end the
    // caller.
    const ssize_t sent = ::send(channel_.get(), frame.data() + done, frame.size() - done,
                                MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
    if (sent <= 0) return Wait::ended;
    done += static_cast<size_t>(sent);
  }
  return Wait::done;
}

Extractor::Wait Extractor::receive(char* into, size_t size, const platform::Deadline& deadline) {
  size_t done = 0;
  while (done < size) {
    if (deadline.passed()) return Wait::timedOut;
    pollfd ready{channel_.get(), POLLIN, 0};
    // Waits 10 ms at most, so that a child that sends nothing is still measured. A poll that
    // returns 0 therefore means only that a tick went by, and the deadline is tested at the top of
    // the loop, unlike in send().
    const int polled =
        ::poll(&ready, 1, std::min(deadline.pollMilliseconds(), kMemoryTickMilliseconds));
    if (polled < 0 && errno != EINTR) return Wait::ended;
    if (residentBytes() > options_.memoryBytes) return Wait::tooMuchMemory;
    if (polled <= 0) continue;
    const ssize_t got = ::recv(channel_.get(), into + done, size - done, MSG_DONTWAIT);
    if (got < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
    if (got <= 0) return Wait::ended;
    done += static_cast<size_t>(got);
  }
  return Wait::done;
}

ReadOutcome Extractor::failure(const char* reason, bool kill) {
  stop(kill);
  return failedWith(reason);
}

ReadOutcome Extractor::exchange(const std::string& request) {
  // One deadline spans the request, the header and the body, so a child that trickles its reply
  // gains no time by it.
  const platform::Deadline deadline = platform::Deadline::after(options_.secondsPerFile);
  Wait wait = send(request, deadline);
  char header[kFrameHeaderBytes];
  if (wait == Wait::done) wait = receive(header, sizeof header, deadline);
  std::string body;
  if (wait == Wait::done) {
    bool tooLong = false;
    const std::optional<uint32_t> length =
        frameBodyLength(std::string_view(header, sizeof header), FrameKind::reply,
                        mostReplyBytes(options_.limits), &tooLong);
    if (!length) return failure(tooLong ? kReplyTooLong : kReplyDamaged, /*kill=*/true);
    // The length has passed the limit of mostReplyBytes() by now, so the child cannot make the
    // caller set aside more than that.
    body.resize(*length);
    wait = receive(body.data(), body.size(), deadline);
  }
  switch (wait) {
    case Wait::done:
      break;
    case Wait::timedOut:
      return failure(kTookTooLong, /*kill=*/true);
    case Wait::tooMuchMemory:
      return failure(kNeededTooMuchMemory, /*kill=*/true);
    case Wait::ended:
      // The channel closes when the process ends, so it has ended or is about to: reap it.
      stop(/*kill=*/false);
      // A child that exits with kNoSandboxStatus never looked at the file, so this counts as a
      // failed start; any other end is a crash.
      return failedWith(lastEndSignal_ == 0 && lastExitStatus_ == kNoSandboxStatus
                            ? kReaderDidNotStart
                            : kReaderCrashed);
  }
  std::optional<ReadOutcome> outcome = decodeReply(body);
  if (!outcome) return failure(kReplyDamaged, /*kill=*/true);
  return std::move(*outcome);
}

ReadOutcome Extractor::read(const std::string& path) {
  reapStragglers();
  if (path.size() > kMostPathBytes) return failedWith(kPathTooLong);
  // Refused before sending, because decodeRequest() rejects such a path and the child would then
  // exit, which costs the next read a new process.
  if (path.empty() || path.find('\0') != std::string::npos) return failedWith(kNoSuchFile);
  if (pid_ >= 0 && outOfStep()) stop(/*kill=*/true);
  if (pid_ < 0 && !start()) return failedWith(kReaderDidNotStart);
  return exchange(encodeRequest(ExtractRequest{path, options_.limits}));
}

}  // namespace vantle::app::content
