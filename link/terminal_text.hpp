// Text from outside (file names, another computer's answers) shown to a person on a terminal.
//
// A terminal acts on the control characters it is sent: an escape sequence inside a file name
// can retitle the window, move the cursor and overwrite the lines printed before it, or make
// some terminals type an answer back. So where standard output is a terminal, every control
// character of such text is shown as "?", as ls shows them; a pipe or a file still gets the
// bytes unchanged, for the programs that read them.
#pragma once

#include <string>
#include <string_view>

namespace vantle::link {

// `text` with each control character replaced by "?": the C0 controls and DEL, the C1 controls
// (U+0080 to U+009F), and a byte 0x80 to 0x9F outside a well-formed UTF-8 sequence, which an
// 8-bit terminal takes for a C1 control. Every other byte stays as it is.
std::string withoutControlCharacters(std::string_view text);

// Whether standard output is a terminal, asked once.
bool standardOutputIsTerminal();

// `text` as it may reach standard output: without control characters on a terminal.
std::string shownOnStandardOutput(std::string_view text);

}  // namespace vantle::link
