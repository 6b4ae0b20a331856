// Writing the tool's lines: results on standard output, diagnostics on standard error.
#include "link/output.hpp"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/standard_streams.hpp"

namespace vantle::link {
namespace {

// The errno of the first failed write to standard output since startOutput(), 0 for none.
std::atomic<int> firstOutFailure{0};

void noteOutFailure() {
  int expected = 0;
  firstOutFailure.compare_exchange_strong(expected, errno != 0 ? errno : EIO);
}

void write(std::FILE* stream, std::string_view text, bool newline) {
  bool written = std::fwrite(text.data(), 1, text.size(), stream) == text.size();
  if (newline && written) written = std::fputc('\n', stream) != EOF;
  if (!written && stream == stdout) noteOutFailure();
}

// Before a line on standard error: what went to standard output comes first, as a reader of a
// terminal expects.
void flushBeforeErr() {
  if (std::fflush(stdout) != 0) noteOutFailure();
}

}  // namespace

void printLine(std::string_view text) { write(stdout, text, true); }
void printErrorLine(std::string_view text) {
  flushBeforeErr();
  write(stderr, text, true);
}
void writeOut(std::string_view text) { write(stdout, text, false); }
void writeErr(std::string_view text) {
  flushBeforeErr();
  write(stderr, text, false);
}

void startOutput() {
  std::fflush(stdout);
  std::clearerr(stdout);
  firstOutFailure = 0;
}

std::optional<std::string> flushOut() {
  auto failure = platform::flushStandardOutput();
  if (int recorded = firstOutFailure.load(); recorded != 0) return std::strerror(recorded);
  return failure;
}

}  // namespace vantle::link
