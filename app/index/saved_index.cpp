// Saved indexes: a tree written depth first and read back with a stack of parents.
#include "app/index/saved_index.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace vantle::app {
namespace {

// The first format held names alone; read as this one, its entries would come back without
// facts and be taken for entries never looked at, so it is refused like a damaged file.
constexpr std::string_view kFormatLine = "vantle saved index 2\n";

// The bits of an entry's kind byte.
constexpr uint8_t kFolderBit = 1;
constexpr uint8_t kFactsBit = 2;
constexpr uint8_t kLabelsBit = 4;
constexpr uint8_t kKindBits = kFolderBit | kFactsBit | kLabelsBit;

// Longer than the labels the index keeps: damage, or a file written by someone else.
constexpr uint64_t kMostLabelBytes = 4096;
constexpr uint64_t kLargestTime = UINT32_MAX;

void putNumber(std::string& out, uint64_t value) {
  do {
    uint8_t byte = value & 0x7F;
    value >>= 7;
    out.push_back(static_cast<char>(byte | (value ? 0x80 : 0)));
  } while (value);
}

// A difference of two times, small either way: 0, -1, 1, -2... as 0, 1, 2, 3...
uint64_t zigzag(int64_t value) {
  return (static_cast<uint64_t>(value) << 1) ^ static_cast<uint64_t>(value >> 63);
}
int64_t unzigzag(uint64_t value) {
  return static_cast<int64_t>(value >> 1) ^ -static_cast<int64_t>(value & 1);
}

void putText(std::string& out, std::string_view text) {
  putNumber(out, text.size());
  out.append(text);
}

class Reader {
 public:
  explicit Reader(std::string_view bytes) : bytes_(bytes) {}

  bool number(uint64_t& value) {
    value = 0;
    for (unsigned shift = 0; shift < 64; shift += 7) {
      if (at_ >= bytes_.size()) return false;
      auto byte = static_cast<uint8_t>(bytes_[at_++]);
      value |= static_cast<uint64_t>(byte & 0x7F) << shift;
      if (!(byte & 0x80)) return true;
    }
    return false;
  }
  bool take(size_t size, std::string_view& out) {
    if (bytes_.size() - at_ < size) return false;
    out = bytes_.substr(at_, size);
    at_ += size;
    return true;
  }
  bool line(std::string_view& out) {
    size_t end = bytes_.find('\n', at_);
    if (end == std::string_view::npos) return false;
    out = bytes_.substr(at_, end - at_);
    at_ = end + 1;
    return true;
  }
  bool text(std::string& out) {
    uint64_t size = 0;
    std::string_view bytes;
    if (!number(size) || size > kMostLabelBytes || !take(size, bytes)) return false;
    out.assign(bytes);
    return true;
  }
  bool done() const { return at_ == bytes_.size(); }

 private:
  std::string_view bytes_;
  size_t at_ = 0;
};

}  // namespace

std::string encodeSavedIndex(const NameIndex& index) {
  std::string out(kFormatLine);
  out.append(index.rootPath()).push_back('\n');
  out.reserve(out.size() + index.count() * 16);
  uint64_t written = 0;
  // Times are written as the difference from the entry before (a tree's files mostly come from
  // the same days), the time of birth from the entry's own modification.
  int64_t lastModified = 0;
  // Depth first without recursion: down to the first child, else along to the next sibling,
  // else back up until a folder above has one.
  EntryId id = index.firstChild(NameIndex::root());
  uint64_t depth = 1;
  while (id != kNoEntry) {
    std::string_view name = index.name(id);
    EntryFacts facts = index.facts(id);
    const EntryLabels& labels = index.labels(id);
    putNumber(out, depth);
    putNumber(out, name.size());
    out.push_back(static_cast<char>((index.isDir(id) ? kFolderBit : 0) |
                                    (facts.known ? kFactsBit : 0) |
                                    (labels.empty() ? 0 : kLabelsBit)));
    out.append(name);
    if (facts.known) {
      putNumber(out, zigzag(facts.modified - lastModified));
      putNumber(out, zigzag(facts.created - facts.modified));
      putNumber(out, facts.size);
      lastModified = facts.modified;
    }
    if (!labels.empty()) {
      putText(out, labels.tags);
      putText(out, labels.author);
    }
    ++written;
    if (EntryId child = index.firstChild(id); child != kNoEntry) {
      id = child;
      ++depth;
      continue;
    }
    while (id != kNoEntry && index.nextSibling(id) == kNoEntry) {
      id = index.parent(id);
      --depth;
      if (id == NameIndex::root()) id = kNoEntry;
    }
    if (id != kNoEntry) id = index.nextSibling(id);
  }
  putNumber(out, 0);
  putNumber(out, written);
  return out;
}

std::unique_ptr<NameIndex> decodeSavedIndex(std::string_view bytes, const std::string& root) {
  Reader reader(bytes);
  std::string_view format;
  std::string_view path;
  if (!reader.line(format) || format != kFormatLine.substr(0, kFormatLine.size() - 1) ||
      !reader.line(path) || path != root) {
    return nullptr;
  }
  auto index = std::make_unique<NameIndex>(root);
  std::vector<EntryId> parents{NameIndex::root()};
  uint64_t read = 0;
  int64_t lastModified = 0;
  while (true) {
    uint64_t depth = 0;
    if (!reader.number(depth)) return nullptr;
    if (depth == 0) break;
    uint64_t size = 0;
    std::string_view kind;
    std::string_view name;
    // An entry can only go one level below the one before it.
    if (depth > parents.size() || !reader.number(size) || !reader.take(1, kind) ||
        !reader.take(size, name)) {
      return nullptr;
    }
    const auto bits = static_cast<uint8_t>(kind[0]);
    if ((bits & ~kKindBits) != 0) return nullptr;
    parents.resize(depth);
    if (parents.size() > 1 && !index->isDir(parents.back())) return nullptr;
    EntryId id = index->addChild(parents.back(), name, bits & kFolderBit);
    if (id == kNoEntry) return nullptr;
    if (bits & kFactsBit) {
      uint64_t modified = 0, created = 0;
      EntryFacts facts;
      facts.known = true;
      if (!reader.number(modified) || !reader.number(created) || !reader.number(facts.size)) {
        return nullptr;
      }
      // Differences that lead outside the times the index holds are no index's.
      constexpr uint64_t kLargestDifference = 2 * kLargestTime + 1;
      if (modified > kLargestDifference || created > kLargestDifference) return nullptr;
      facts.modified = lastModified + unzigzag(modified);
      facts.created = facts.modified + unzigzag(created);
      if (facts.modified < 0 || facts.modified > int64_t{kLargestTime} || facts.created < 0 ||
          facts.created > int64_t{kLargestTime}) {
        return nullptr;
      }
      index->setFacts(id, facts);
      lastModified = facts.modified;
    }
    if (bits & kLabelsBit) {
      EntryLabels labels;
      if (!reader.text(labels.tags) || !reader.text(labels.author) || labels.empty()) {
        return nullptr;
      }
      index->setLabels(id, std::move(labels));
    }
    parents.push_back(id);
    ++read;
  }
  uint64_t expected = 0;
  if (!reader.number(expected) || expected != read || !reader.done()) return nullptr;
  index->shrinkToFit();
  return index;
}

namespace {

constexpr size_t kHashDigits = 16;
constexpr std::string_view kIndexExtension = ".index";

}  // namespace

std::string savedIndexFile(const std::string& folder, const std::string& scopeId) {
  // FNV-1a: stable from one run to the next, which std::hash does not promise.
  uint64_t hash = 0xcbf29ce484222325ULL;
  for (char c : scopeId) {
    hash ^= static_cast<uint8_t>(c);
    hash *= 0x100000001b3ULL;
  }
  char digits[kHashDigits + 1];
  std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(hash));
  return folder + "/" + digits + std::string(kIndexExtension);
}

bool isSavedIndexFileName(std::string_view name) {
  if (name.size() != kHashDigits + kIndexExtension.size() || !name.ends_with(kIndexExtension)) {
    return false;
  }
  return std::all_of(name.begin(), name.begin() + kHashDigits,
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

}  // namespace vantle::app
