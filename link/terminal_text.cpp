#include "link/terminal_text.hpp"

#include <unistd.h>

#include "platform/utf8.hpp"

namespace vantle::link {

std::string withoutControlCharacters(std::string_view text) {
  std::string shown;
  shown.reserve(text.size());
  for (size_t at = 0; at < text.size();) {
    auto byte = static_cast<unsigned char>(text[at]);
    if (byte < 0x80) {
      shown += byte < 0x20 || byte == 0x7F ? '?' : static_cast<char>(byte);
      ++at;
      continue;
    }
    size_t length = platform::utf8SequenceLength(text, at);
    if (length == 0) {
      // Not UTF-8: a terminal that reads bytes as Latin-1 shows 0xA0 and up as letters.
      shown += byte <= 0x9F ? '?' : static_cast<char>(byte);
      ++at;
      continue;
    }
    // U+0080 to U+009F are written 0xC2 0x80 to 0xC2 0x9F.
    if (length == 2 && byte == 0xC2 && static_cast<unsigned char>(text[at + 1]) <= 0x9F) {
      shown += '?';
    } else {
      shown.append(text.substr(at, length));
    }
    at += length;
  }
  return shown;
}

bool standardOutputIsTerminal() {
  static const bool terminal = ::isatty(STDOUT_FILENO) == 1;
  return terminal;
}

std::string shownOnStandardOutput(std::string_view text) {
  return standardOutputIsTerminal() ? withoutControlCharacters(text) : std::string(text);
}

}  // namespace vantle::link
