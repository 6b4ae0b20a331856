// The encoding is settled once from the start of the file (the byte order mark, or uchardet over
// the first 64 KiB), then the whole is converted in one pass through a fixed buffer. uchardet
// gives no answer for text too short or too plain to tell; such text is taken as Windows-1252,
// the superset of Latin-1 that old Western text files were most often written in.
#include "app/content/readers/text_decoder.hpp"

#include <iconv.h>
#include <uchardet/uchardet.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <memory>
#include <optional>
#include <type_traits>

#include "app/content/readers/utf8.hpp"

namespace vantle::app::content {
namespace {

constexpr size_t kDetectBytes = 64 << 10;
constexpr const char* kFallbackCharset = "WINDOWS-1252";

struct Bom {
  std::string_view bytes;
  const char* charset;
  size_t unit;  // bytes skipped past one that does not convert
};

// UTF-32 before UTF-16: the little-endian marks share their first two bytes.
constexpr Bom kBoms[] = {
    {std::string_view("\xFF\xFE\0\0", 4), "UTF-32LE", 4},
    {std::string_view("\0\0\xFE\xFF", 4), "UTF-32BE", 4},
    {"\xFF\xFE", "UTF-16LE", 2},
    {"\xFE\xFF", "UTF-16BE", 2},
    {"\xEF\xBB\xBF", "UTF-8", 1},
};

const Bom* bomOf(std::string_view bytes) {
  for (const Bom& bom : kBoms) {
    if (bytes.substr(0, bom.bytes.size()) == bom.bytes) return &bom;
  }
  return nullptr;
}

// Whether `rest` (what follows the valid prefix) is no more than a character cut short.
bool cutCharacter(std::string_view rest) {
  if (rest.empty() || rest.size() > 3) return false;
  const auto lead = static_cast<unsigned char>(rest[0]);
  const size_t length = lead >= 0xF0 && lead <= 0xF4   ? 4
                        : lead >= 0xE0 && lead <= 0xEF ? 3
                        : lead >= 0xC2 && lead <= 0xDF ? 2
                                                       : 0;
  if (length <= rest.size()) return false;
  for (size_t i = 1; i < rest.size(); ++i)
    if ((static_cast<unsigned char>(rest[i]) & 0xC0) != 0x80) return false;
  return true;
}

std::string keptUtf8(std::string_view bytes, uint64_t maxBytes) {
  std::string text;
  const std::string_view kept = bytes.substr(0, std::min<uint64_t>(bytes.size(), maxBytes + 4));
  text.reserve(kept.size());
  appendValidUtf8(text, kept);
  text.resize(utf8CutPoint(text, static_cast<size_t>(std::min<uint64_t>(text.size(), maxBytes))));
  return text;
}

std::string detectedCharset(std::string_view bytes) {
  std::unique_ptr<std::remove_pointer_t<uchardet_t>, void (*)(uchardet_t)> detector(
      uchardet_new(), uchardet_delete);
  if (!detector) return kFallbackCharset;
  const std::string_view sample = bytes.substr(0, kDetectBytes);
  if (uchardet_handle_data(detector.get(), sample.data(), sample.size()) != 0)
    return kFallbackCharset;
  uchardet_data_end(detector.get());
  const char* charset = uchardet_get_charset(detector.get());
  if (charset == nullptr || *charset == '\0' || std::string_view(charset) == "ASCII")
    return kFallbackCharset;
  return charset;
}

// Converts with iconv; nullopt when iconv knows no such charset.
std::optional<std::string> converted(std::string_view bytes, const char* charset, size_t unit,
                                     uint64_t maxBytes) {
  iconv_t converter = ::iconv_open("UTF-8", charset);
  if (converter == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  std::string text;
  text.reserve(
      static_cast<size_t>(std::min<uint64_t>(maxBytes + 8, bytes.size() + bytes.size() / 2)));
  char buffer[1 << 16];
  char* in = const_cast<char*>(bytes.data());
  size_t inLeft = bytes.size();
  while (inLeft > 0 && text.size() < maxBytes) {
    char* out = buffer;
    size_t outLeft = sizeof buffer;
    const size_t result = ::iconv(converter, &in, &inLeft, &out, &outLeft);
    text.append(buffer, static_cast<size_t>(out - buffer));
    if (result != static_cast<size_t>(-1)) break;
    if (errno == E2BIG) continue;
    if (errno != EILSEQ) break;  // EINVAL: a character cut short at the end
    appendCodePoint(text, 0xFFFD);
    const size_t skip = std::min(unit, inLeft);
    in += skip;
    inLeft -= skip;
  }
  ::iconv_close(converter);
  text.resize(utf8CutPoint(text, static_cast<size_t>(std::min<uint64_t>(text.size(), maxBytes))));
  return text;
}

// The charset to convert from for a document that names `declared`, or "" to guess instead. A
// page that says UTF-8 or UTF-16 but is not valid UTF-8 is mislabelled, and browsers read pages
// labelled Latin-1 or ASCII as Windows-1252, which they nearly always are.
std::string declaredCharset(std::string_view declared) {
  std::string name;
  for (char c : declared)
    name.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
  if (name.starts_with("UTF-") || name.starts_with("UTF8") || name.starts_with("UTF16")) return "";
  if (name == "ISO-8859-1" || name == "ISO8859-1" || name == "LATIN1" || name == "US-ASCII" ||
      name == "ASCII")
    return kFallbackCharset;
  return name;
}

}  // namespace

std::string decodeText(std::string_view bytes, uint64_t maxBytes, std::string_view declared) {
  const Bom* bom = bomOf(bytes);
  if (bom != nullptr) bytes.remove_prefix(bom->bytes.size());
  std::string charset;
  size_t unit = 1;
  if (bom != nullptr) {
    charset = bom->charset;
    unit = bom->unit;
  } else {
    const size_t valid = validUtf8Prefix(bytes);
    if (valid == bytes.size() || cutCharacter(bytes.substr(valid)))
      return std::string(bytes.substr(0, utf8CutPoint(bytes.substr(0, valid), maxBytes)));
    const std::string named = declaredCharset(declared);
    if (!named.empty()) {
      if (auto text = converted(bytes, named.c_str(), 1, maxBytes)) return std::move(*text);
    }
    charset = detectedCharset(bytes);
  }
  if (charset == "UTF-8") return keptUtf8(bytes, maxBytes);
  if (auto text = converted(bytes, charset.c_str(), unit, maxBytes)) return std::move(*text);
  if (auto text = converted(bytes, kFallbackCharset, 1, maxBytes)) return std::move(*text);
  return keptUtf8(bytes, maxBytes);
}

std::string decodeText(std::string&& bytes, uint64_t maxBytes, std::string_view declared) {
  if (bomOf(bytes) == nullptr) {
    const size_t valid = validUtf8Prefix(bytes);
    if (valid == bytes.size() || cutCharacter(std::string_view(bytes).substr(valid))) {
      bytes.resize(utf8CutPoint(std::string_view(bytes).substr(0, valid), maxBytes));
      return std::move(bytes);
    }
  }
  return decodeText(std::string_view(bytes), maxBytes, declared);
}

uint64_t textBytesFor(std::string_view head, uint64_t maxBytes) {
  const Bom* bom = bomOf(head);
  const uint64_t unit = bom == nullptr ? 1 : bom->unit;
  return unit * maxBytes + 4;
}

}  // namespace vantle::app::content
