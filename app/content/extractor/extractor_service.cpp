// The extractor process: requests in, replies out, inside the sandbox.
#include "app/content/extractor/extractor_service.hpp"

#include <fcntl.h>
#include <linux/close_range.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <new>
#include <string>

#include "app/content/extractor/extract_reasons.hpp"
#include "platform/process_priority.hpp"
#include "platform/sandbox.hpp"
#include "platform/unique_fd.hpp"
#include "platform/write_all.hpp"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// Answers requests to read files from inside a sandbox. runExtractorProgram() takes the options,
// closes spare descriptors, sets the limits and enters the sandbox, and only then calls
// serveRequests(). That loop reads a frame, decodes it, has extractFile() open the file and call
// the reader, and writes one reply. A file that cannot be opened still gets its reply and the loop
// goes on, whereas a malformed request ends it.
#define VANTLE_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define VANTLE_SANITIZED 1
#endif
#endif

namespace vantle::app::content {
namespace {

// These become the process's exit status, and the client tells a failed sandbox by its status
// alone, so none of them may equal kNoSandboxStatus.
constexpr int kRequestsEnded = 0;
constexpr int kBadRequest = 65;
constexpr int kReplyFailed = 74;
constexpr int kUsage = 64;
// What the program maps before it reads any document (its code, its libraries, their data, the
// stacks): the address space limit is the memory a document may take plus this.
constexpr uint64_t kOwnAddressSpace = 512u << 20;

ReadOutcome outcomeOf(ReadStatus status, const char* reason) {
  ReadOutcome outcome;
  outcome.status = status;
  outcome.reason = reason;
  return outcome;
}

ReadOutcome openFailure(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR:
      return outcomeOf(ReadStatus::failed, kNoSuchFile);
    // With O_NOFOLLOW, open gives this error when the last part of the path is a link; links among
    // the folders before it are followed.
    case ELOOP:
      return outcomeOf(ReadStatus::skipped, kASymbolicLink);
    case EACCES:
    case EPERM:
      return outcomeOf(ReadStatus::failed, kNotReadable);
    case ENAMETOOLONG:
      return outcomeOf(ReadStatus::failed, kPathTooLong);
    default:
      return outcomeOf(ReadStatus::failed, kCouldNotBeOpened);
  }
}

// 0 at the end of the input before the first byte, 1 when `size` bytes were read, -1 otherwise.
int readExactly(int fd, char* into, size_t size) {
  size_t done = 0;
  while (done < size) {
    const ssize_t got = ::read(fd, into + done, size - done);
    if (got < 0 && errno == EINTR) continue;
    // The end counts as orderly only before the first byte: 3 of 8 header bytes followed by the
    // end give -1.
    if (got <= 0) return done == 0 && got == 0 ? 0 : -1;
    done += static_cast<size_t>(got);
  }
  return 1;
}

// The whole word has to be a decimal number above 0 that fits 64 bits: "1048576" passes, while
// "12k", "-1", "0" and an empty word give nothing.
std::optional<uint64_t> byteCount(std::string_view word) {
  uint64_t value = 0;
  const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
  if (error != std::errc() || end != word.data() + word.size() || value == 0) return std::nullopt;
  return value;
}

void limitAddressSpace(uint64_t documentBytes) {
#ifndef VANTLE_SANITIZED
  const uint64_t limit = documentBytes + kOwnAddressSpace;
  // The hard limit is lowered along with the soft one, so an unprivileged process cannot raise it
  // again. For a document limit of 1 GiB both become 1.5 GiB.
  const rlimit value{limit, limit};
  ::setrlimit(RLIMIT_AS, &value);
#else
  (void)documentBytes;
#endif
}

}  // namespace

ReadOutcome extractFile(const ExtractRequest& request, DocumentReader reader) {
  // O_NONBLOCK is needed because the type is known only after the open, and opening a FIFO that
  // has no writer would otherwise wait.
  constexpr int kFlags = O_RDONLY | O_NOATIME | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
  platform::UniqueFd fd(::open(request.path.c_str(), kFlags));
  // Only the file's owner may leave its access time alone.
  if (!fd && errno == EPERM) fd.reset(::open(request.path.c_str(), kFlags & ~O_NOATIME));
  if (!fd) return openFailure(errno);
  struct stat facts {};
  // Asks the open descriptor and not the path, so the file that is checked is the one that the
  // reader gets, even if the path is replaced meanwhile.
  if (::fstat(fd.get(), &facts) != 0) return outcomeOf(ReadStatus::failed, kCouldNotBeOpened);
  if (S_ISDIR(facts.st_mode)) return outcomeOf(ReadStatus::skipped, kAFolder);
  if (!S_ISREG(facts.st_mode)) return outcomeOf(ReadStatus::skipped, kNotARegularFile);
  const size_t slash = request.path.rfind('/');
  // "/a/b.txt" gives "b.txt", and a path without a slash is taken whole. The view points into
  // request.path and is good only as long as the request is.
  const std::string_view name =
      std::string_view(request.path).substr(slash == std::string::npos ? 0 : slash + 1);
  return reader(fd.get(), name, request.limits);
}

int serveRequests(int requests, int replies, DocumentReader reader) {
  std::string buffer;
  for (;;) {
    char header[kFrameHeaderBytes];
    const int got = readExactly(requests, header, sizeof header);
    if (got == 0) return kRequestsEnded;
    if (got < 0) return kBadRequest;
    const std::optional<uint32_t> length = frameBodyLength(std::string_view(header, sizeof header),
                                                           FrameKind::request, kMostRequestBytes);
    if (!length) return kBadRequest;
    buffer.resize(*length);
    // Here the end of the input is an error even before the first byte, since the header promised
    // a body; hence the test for 1.
    if (*length > 0 && readExactly(requests, buffer.data(), *length) != 1) return kBadRequest;
    const std::optional<ExtractRequest> request = decodeRequest(buffer);
    if (!request) return kBadRequest;
    ReadOutcome outcome;
    // Only std::bad_alloc becomes a reply; any other exception leaves this function and ends the
    // serving.
    try {
      outcome = extractFile(*request, reader);
    } catch (const std::bad_alloc&) {
      outcome = outcomeOf(ReadStatus::failed, kNeededTooMuchMemory);
    }
    // The reply is written before the next request is read, so the two sides match replies to
    // requests by order alone.
    if (!platform::writeAll(replies, encodeReply(outcome))) return kReplyFailed;
  }
}

int runExtractorProgram(int argc, char** argv, DocumentReader reader) {
  bool idle = false;
  std::optional<uint64_t> memory;
  for (int i = 1; i < argc; ++i) {
    const std::string_view word = argv[i];
    if (word == "--idle") {
      // The number is parsed within the condition, so a missing or malformed one falls through to
      // the usage message; ++i then steps over the word just used.
      idle = true;
    } else if (word == "--memory" && i + 1 < argc && (memory = byteCount(argv[i + 1]))) {
      ++i;
    } else {
      platform::writeAll(STDERR_FILENO,
                         "usage: vantle-extract [--idle] [--memory BYTES], requests on "
                         "descriptor 0, replies on 1\n");
      return kUsage;
    }
  }
  // Whatever the starter left open, the readers get no descriptor but their own.
  ::syscall(SYS_close_range, 3u, ~0u, 0u);
  // Set before the first request is taken, so the limit already holds when the first document is
  // read.
  if (memory) limitAddressSpace(*memory);
  if (idle) platform::makeProcessIdle();
  // No request is read until this succeeds. On failure the exit status lets the client report a
  // reader that could not be started instead of a crash.
  if (const int error = platform::enterReadOnlySandbox({STDOUT_FILENO, STDERR_FILENO});
      error != 0) {
    platform::writeAll(STDERR_FILENO, std::string("vantle-extract: cannot enter the sandbox: ") +
                                          std::strerror(error) + "\n");
    return kNoSandboxStatus;
  }
  return serveRequests(STDIN_FILENO, STDOUT_FILENO, reader);
}

}  // namespace vantle::app::content
