// Writing the tool's lines: results on standard output, diagnostics on standard error.
//
// A write to standard output that fails (a full disk, a closed descriptor, a pipe whose reader
// left while SIGPIPE is ignored) is remembered, so that the command line that wrote it can end
// as a failure instead of a success nobody saw.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vantle::link {

// `text` and a newline on standard output.
void printLine(std::string_view text);
// `text` and a newline on standard error.
void printErrorLine(std::string_view text);
// `text` as it is, on the given stream, with no newline added.
void writeOut(std::string_view text);
void writeErr(std::string_view text);

// Forgets the failures of earlier output: one command line starts.
void startOutput();
// Flushes standard output. Nothing when all that was written to it since startOutput() got
// through; otherwise the system's reason for the first write that did not.
std::optional<std::string> flushOut();

}  // namespace vantle::link
