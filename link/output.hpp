// Writing the tool's lines: results on standard output, diagnostics on standard error.
#pragma once

#include <string_view>

namespace vantle::link {

// `text` and a newline on standard output.
void printLine(std::string_view text);
// `text` and a newline on standard error.
void printErrorLine(std::string_view text);
// `text` as it is, on the given stream, with no newline added.
void writeOut(std::string_view text);
void writeErr(std::string_view text);

}  // namespace vantle::link
