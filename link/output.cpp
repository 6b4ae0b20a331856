// Writing the tool's lines: results on standard output, diagnostics on standard error.
#include "link/output.hpp"

#include <cstdio>

namespace vantle::link {
namespace {

void write(std::FILE* stream, std::string_view text, bool newline) {
  std::fwrite(text.data(), 1, text.size(), stream);
  if (newline) std::fputc('\n', stream);
}

}  // namespace

void printLine(std::string_view text) { write(stdout, text, true); }
void printErrorLine(std::string_view text) {
  // Keep the order of the two streams as a reader of a terminal sees it.
  std::fflush(stdout);
  write(stderr, text, true);
}
void writeOut(std::string_view text) { write(stdout, text, false); }
void writeErr(std::string_view text) {
  std::fflush(stdout);
  write(stderr, text, false);
}

}  // namespace vantle::link
