// The log subsystem's actions, their arguments and messages, and shell quoting for showing a
// command line.
#include "logs/log_settings.hpp"

#include <locale.h>
#include <wctype.h>

#include "platform/text_file.hpp"

namespace vantle::logs {
namespace {

bool isPlainAsciiCharacter(unsigned char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("-_./:,=@%+").find(static_cast<char>(c)) != std::string_view::npos;
}

// Unicode's letters and digits, whatever locale the program runs in: glibc's built-in C.UTF-8
// locale classifies every code point. Without it, nothing beyond ASCII counts, which only means
// more quoting.
bool isUnicodeLetterOrDigit(char32_t codePoint) {
  static const locale_t classification = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t{});
  if (classification == locale_t{}) return false;
  return iswalnum_l(static_cast<wint_t>(codePoint), classification) != 0;
}

// Whether `text` (valid UTF-8) can stand on a shell command line as it is.
bool needsNoQuotes(std::string_view text) {
  for (size_t at = 0; at < text.size();) {
    const auto lead = static_cast<unsigned char>(text[at]);
    if (lead < 0x80) {
      if (!isPlainAsciiCharacter(lead)) return false;
      ++at;
      continue;
    }
    const size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    char32_t codePoint = lead & (0x7F >> length);
    for (size_t i = 1; i < length; ++i) {
      codePoint = (codePoint << 6) | (static_cast<unsigned char>(text[at + i]) & 0x3F);
    }
    if (!isUnicodeLetterOrDigit(codePoint)) return false;
    at += length;
  }
  return true;
}

}  // namespace

std::optional<LogAction> parseLogAction(std::string_view word) {
  if (word == "on") return LogAction::on;
  if (word == "off") return LogAction::off;
  if (word == "status") return LogAction::status;
  return std::nullopt;
}

std::vector<std::string> logConfigArguments(LogAction action) {
  switch (action) {
    case LogAction::on:
      return {"config", "--subsystem", kSubsystem, "--mode", "level:debug,persist:debug"};
    case LogAction::off:
      return {"config", "--subsystem", kSubsystem, "--reset"};
    case LogAction::status:
      break;
  }
  return {"config", "--status", "--subsystem", kSubsystem};
}

std::string successText(LogAction action) {
  switch (action) {
    case LogAction::on:
      return kKeptText;
    case LogAction::off:
      return kDefaultRestoredText;
    case LogAction::status:
      break;
  }
  return "";
}

std::string exitedText(std::string_view program, int status) {
  return std::string(program) + " exited with status " + std::to_string(status);
}

std::string shellQuote(std::string_view text) {
  // Text that is not UTF-8 cannot be read as letters; quoting keeps every byte as it is. An empty
  // text is quoted too, or it would be no word at all.
  if (!text.empty() && platform::isValidUtf8(text) && needsNoQuotes(text)) {
    return std::string(text);
  }
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  quoted += '\'';
  return quoted;
}

std::string shellCommandLine(const std::vector<std::string>& arguments) {
  std::string line;
  for (const std::string& argument : arguments) {
    if (!line.empty()) line += ' ';
    line += shellQuote(argument);
  }
  return line;
}

}  // namespace vantle::logs
