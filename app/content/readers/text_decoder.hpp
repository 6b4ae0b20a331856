// Text files in whatever encoding they were written, decoded to UTF-8: a byte order mark says
// UTF-8, UTF-16 or UTF-32; bytes that are valid UTF-8 are taken as they are; anything else is
// guessed by uchardet and converted by iconv, and bytes the guess cannot convert become U+FFFD.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vantle::app::content {

// At most `maxBytes` of UTF-8 decoded from `bytes`, cut between characters. `bytes` may end in
// the middle of a character (a file read up to a limit): that character is left out.
// `declared` is the charset the document names for itself (an HTML page's <meta>), used in place
// of uchardet's guess for bytes that are not UTF-8, when iconv knows it.
std::string decodeText(std::string_view bytes, uint64_t maxBytes, std::string_view declared = {});
// The same, taking `bytes` over: text that is UTF-8 already is cut in place, not copied.
std::string decodeText(std::string&& bytes, uint64_t maxBytes, std::string_view declared = {});

// How many bytes of a text file whose first bytes are `head` give `maxBytes` of UTF-8 at most:
// more for the wide encodings, whose characters take two or four bytes.
uint64_t textBytesFor(std::string_view head, uint64_t maxBytes);

}  // namespace vantle::app::content
