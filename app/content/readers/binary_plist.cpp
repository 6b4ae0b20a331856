// The format: the "bplist00" header, the objects, a table of their offsets, and a 32-byte
// trailer giving the width of an offset and of an object reference, the number of objects, the
// top object and where the offset table starts. Every offset, count and reference is checked
// against the file before it is followed. The tree is walked with a stack of our own, each
// object at most once (a reference cycle, or a list that names one object a million times,
// costs nothing more), and no deeper than kMaxPlistDepth.
#include "app/content/readers/binary_plist.hpp"

#include <cstdint>
#include <optional>
#include <vector>

#include "app/content/readers/read_reasons.hpp"
#include "app/content/readers/text_sink.hpp"
#include "app/content/readers/utf8.hpp"

namespace vantle::app::content {
namespace {

constexpr size_t kMaxPlistDepth = 512;
// More objects than any real property list holds; the walk's memory grows with their number.
constexpr uint64_t kMaxObjects = uint64_t{1} << 22;

class Plist {
 public:
  explicit Plist(std::string_view bytes) : bytes_(bytes) {}

  // Reads the trailer and checks the offset table; false for a file that is no bplist.
  bool open() {
    if (bytes_.size() < 8 + 32 || bytes_.substr(0, 8) != "bplist00") return false;
    const size_t trailer = bytes_.size() - 32;
    offsetWidth_ = byte(trailer + 6);
    refWidth_ = byte(trailer + 7);
    const auto count = number(trailer + 8, 8);
    const auto top = number(trailer + 16, 8);
    const auto table = number(trailer + 24, 8);
    if (!validWidth(offsetWidth_) || !validWidth(refWidth_) || !count || !top || !table)
      return false;
    // Each object takes a byte at least, so a count past the file's size is a lie.
    if (*count == 0 || *count > bytes_.size() || *count > kMaxObjects || *top >= *count ||
        *table < 8 || *table > trailer || (trailer - *table) / offsetWidth_ < *count)
      return false;
    count_ = *count;
    top_ = *top;
    table_ = *table;
    return true;
  }

  // Appends the strings of the tree below the top object.
  void collect(TextSink& sink) {
    std::vector<bool> seen(count_, false);
    struct Pending {
      uint64_t object;
      size_t depth;
    };
    // An object is marked when it is pushed, so that it is on the stack once at most.
    std::vector<Pending> stack{{top_, 0}};
    seen[top_] = true;
    while (!stack.empty() && !sink.full()) {
      const Pending pending = stack.back();
      stack.pop_back();
      const auto offset = number(table_ + pending.object * offsetWidth_, offsetWidth_);
      if (!offset || *offset < 8 || *offset >= table_) continue;
      const unsigned marker = byte(*offset);
      const unsigned kind = marker >> 4;
      uint64_t start = *offset + 1;
      const auto length = lengthAt(marker, start);
      if (!length) continue;
      if (kind == 0x5 || kind == 0x7) {  // ASCII, UTF-8
        if (*length > table_ - start) continue;
        sink.add(bytes_.substr(start, *length));
        sink.separate();
      } else if (kind == 0x6) {  // UTF-16, big-endian
        if (*length > (table_ - start) / 2) continue;
        sink.add(utf16(start, *length));
        sink.separate();
      } else if (kind == 0xA || kind == 0xB || kind == 0xC || kind == 0xD) {
        if (pending.depth + 1 > kMaxPlistDepth) continue;
        // A dictionary lists its keys, then its values: only the values are walked.
        const uint64_t skip = kind == 0xD ? *length : 0;
        const uint64_t refs = skip + *length;
        if (refs > (table_ - start) / refWidth_) continue;
        // Pushed last to first, so that they come off the stack in order.
        for (uint64_t i = refs; i > skip; --i) {
          const auto child = number(start + (i - 1) * refWidth_, refWidth_);
          if (child && *child < count_ && !seen[*child]) {
            seen[*child] = true;
            stack.push_back({*child, pending.depth + 1});
          }
        }
      }
    }
  }

 private:
  static bool validWidth(unsigned width) { return width >= 1 && width <= 8; }

  unsigned byte(uint64_t at) const { return static_cast<unsigned char>(bytes_[at]); }

  // A big-endian number of `width` bytes at `at`, when it lies inside the file.
  std::optional<uint64_t> number(uint64_t at, unsigned width) const {
    if (at > bytes_.size() || width > bytes_.size() - at) return std::nullopt;
    uint64_t value = 0;
    for (unsigned i = 0; i < width; ++i) value = value << 8 | byte(at + i);
    return value;
  }

  // The count in an object's marker, or the integer object after it when the marker says 0xF;
  // moves `at` past that integer.
  std::optional<uint64_t> lengthAt(unsigned marker, uint64_t& at) const {
    if ((marker & 0xF) != 0xF) return marker & 0xF;
    if (at >= table_ || (byte(at) >> 4) != 0x1) return std::nullopt;
    const unsigned width = 1u << (byte(at) & 0x3);
    const auto length = number(at + 1, width);
    at += 1 + width;
    return length;
  }

  std::string utf16(uint64_t at, uint64_t units) const {
    std::string text;
    text.reserve(static_cast<size_t>(units));
    for (uint64_t i = 0; i < units; ++i) {
      char32_t unit = static_cast<char32_t>(byte(at + 2 * i) << 8 | byte(at + 2 * i + 1));
      if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < units) {
        const char32_t low =
            static_cast<char32_t>(byte(at + 2 * i + 2) << 8 | byte(at + 2 * i + 3));
        if (low >= 0xDC00 && low <= 0xDFFF) {
          unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
          ++i;
        }
      }
      appendCodePoint(text, unit);
    }
    return text;
  }

  std::string_view bytes_;
  unsigned offsetWidth_ = 0;
  unsigned refWidth_ = 0;
  uint64_t count_ = 0;
  uint64_t top_ = 0;
  uint64_t table_ = 0;
};

}  // namespace

ReadOutcome readBinaryPlist(std::string_view bytes, const ReadLimits& limits) {
  Plist plist(bytes);
  if (!plist.open()) return reasons::failed(reasons::kDamaged);
  ReadOutcome outcome;
  outcome.status = ReadStatus::read;
  TextSink sink(limits.maxTextBytes);
  plist.collect(sink);
  outcome.document.text = sink.take();
  return outcome;
}

}  // namespace vantle::app::content
