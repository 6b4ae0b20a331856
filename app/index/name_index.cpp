// The index of one folder tree: compact entries linked to their parents.
#include "app/index/name_index.hpp"

#include <algorithm>
#include <stdexcept>

#include "platform/large_pages.hpp"

namespace vantle::app {
namespace {

// Keeps a folder tree in arrays indexed by entry id, with names in one shared byte arena and links
// between the slots. Adding takes a slot, stores the name, sets its masks and links it; removing
// empties slots for reuse and counts the name bytes left behind. After such a change the folders
// of the slot's run are worked out again from the slots themselves, so flags and links must be set
// first. Compaction rewrites name offsets but keeps ids, so ids outlast it while name views do
// not.
constexpr uint32_t kDigitBit = 1u << 26;
constexpr uint32_t kDotBit = 1u << 27;
constexpr uint32_t kSeparatorBit = 1u << 28;
constexpr uint32_t kOtherAsciiBit = 1u << 29;
constexpr uint32_t kMultiByteBit = 1u << 30;
// Set for every live entry, so that a free slot (mask 0) never matches, even an empty word.
constexpr uint32_t kLiveBit = 1u << 31;

// nameLength is one byte, so 255 is the longest name an entry can record.
constexpr size_t kMaxNameLength = 255;

}  // namespace

// Letters take bits 0 to 25 and the other kinds bits 26 to 30; bit 31 is left for the caller to
// mark a live slot. "Ab-1" gives bits 0, 1, 28 and 26.
uint32_t characterMask(std::string_view text) {
  uint32_t mask = 0;
  for (unsigned char c : text) {
    if (c >= 'a' && c <= 'z') {
      mask |= 1u << (c - 'a');
    } else if (c >= 'A' && c <= 'Z') {
      mask |= 1u << (c - 'A');
    } else if (c >= '0' && c <= '9') {
      mask |= kDigitBit;
    } else if (c == '.') {
      mask |= kDotBit;
    } else if (c == ' ' || c == '_' || c == '-') {
      mask |= kSeparatorBit;
    } else if (c < 0x80) {
      mask |= kOtherAsciiBit;
    } else {
      mask |= kMultiByteBit;
    }
  }
  return mask;
}

// "Anna2" gives bits 0 and 13 for the second a and n, and bit 28 for the digit 2. All 32 bits are
// taken, so there is no live bit here and 0 does not tell a free slot.
uint32_t fineCharacterMask(std::string_view text) {
  // The six groups of digits, from bit 26 on.
  static constexpr uint8_t kDigitGroup[10] = {0, 1, 2, 3, 4, 4, 4, 5, 5, 5};
  uint32_t seen = 0;
  uint32_t mask = 0;
  for (unsigned char c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<unsigned char>(c - 'A' + 'a');
    if (c >= 'a' && c <= 'z') {
      uint32_t bit = 1u << (c - 'a');
      mask |= seen & bit;
      seen |= bit;
    } else if (c >= '0' && c <= '9') {
      mask |= 1u << (26 + kDigitGroup[c - '0']);
    }
  }
  return mask;
}

NameIndex::NameIndex(std::string rootPath)
    : rootPath_(std::move(rootPath)), names_(kNameSlack, '\0') {
  entries_.push_back(Entry{kNoEntry, kNoEntry, kNoEntry, 0, 0, kDirFlag | kLiveFlag});
  masks_.push_back(kLiveBit);
  fineMasks_.push_back(0);
  runMasks_.push_back(kLiveBit);
  runFolders_.assign(kRunFolders, kNoEntry);
  runFolderStarts_.push_back(0);
  facts_.emplace_back();
  describeRunFolders(root());
}

// Slots whose parents are A, A, B, B, A give folders A, B, A and start bits 0, 2 and 4. A fifth
// stretch gets a start bit but no folder, so runFolderOf counts more than kRunFolders there and
// answers kNoEntry.
void NameIndex::describeRunFolders(EntryId id) {
  size_t run = id / kMaskRun;
  size_t first = run * kMaskRun;
  size_t last = std::min(first + kMaskRun, entries_.size());
  EntryId* folders = runFolders_.data() + run * kRunFolders;
  std::fill(folders, folders + kRunFolders, kNoEntry);
  uint16_t starts = 0;
  size_t stretches = 0;
  EntryId current = kNoEntry;
  for (size_t slot = first; slot < last; ++slot) {
    const Entry& entry = entries_[slot];
    // Free slots neither end a stretch nor start one. The test on stretches lets the root open
    // one, since its parent equals the initial kNoEntry.
    if (!(entry.flags & kLiveFlag) || (stretches > 0 && entry.parent == current)) continue;
    // One bit past the last folder kept ends its stretch; the slots after it are told nothing.
    if (stretches == kRunFolders + 1) break;
    current = entry.parent;
    starts = static_cast<uint16_t>(starts | 1u << (slot - first));
    if (stretches < kRunFolders) folders[stretches] = current;
    ++stretches;
  }
  runFolderStarts_[run] = starts;
}

// Joined afresh because a bit cannot simply be cleared: another slot of the run may still need it.
void NameIndex::joinRunMasks(EntryId id) {
  size_t first = id / kMaskRun * kMaskRun;
  size_t last = std::min(first + kMaskRun, masks_.size());
  uint32_t joined = 0;
  for (size_t slot = first; slot < last; ++slot) joined |= masks_[slot];
  runMasks_[id / kMaskRun] = joined;
}

// A reused slot was emptied by remove and its run already exists; a new one grows the per-entry
// arrays together. This can move entries_, so references into it must be taken afterwards.
EntryId NameIndex::allocate() {
  if (!freeSlots_.empty()) {
    EntryId id = freeSlots_.back();
    freeSlots_.pop_back();
    return id;
  }
  if (entries_.size() >= kNoEntry) throw std::length_error("the index is full");
  entries_.push_back(Entry{});
  masks_.push_back(0);
  fineMasks_.push_back(0);
  if (masks_.size() > runMasks_.size() * kMaskRun) {
    runMasks_.push_back(0);
    runFolders_.insert(runFolders_.end(), kRunFolders, kNoEntry);
    runFolderStarts_.push_back(0);
  }
  facts_.emplace_back();
  return static_cast<EntryId>(entries_.size() - 1);
}

// The new name overwrites the old slack and fresh slack follows it: in an empty arena of 32 bytes,
// "abc" goes to offset 0 and the next name to offset 3. The size check comes first because offsets
// have 32 bits.
uint32_t NameIndex::storeName(std::string_view name) {
  if (names_.size() + name.size() > UINT32_MAX) throw std::length_error("the index is full");
  auto offset = static_cast<uint32_t>(names_.size() - kNameSlack);
  names_.resize(offset);
  names_.append(name);
  names_.append(kNameSlack, '\0');
  return offset;
}

// Puts the entry at the head of the list, so adding a, b, c lists c, b, a. An entry still in
// another list must be unlinked first, or that list would lose its tail.
void NameIndex::linkToParent(EntryId id, EntryId parent) {
  entries_[id].parent = parent;
  entries_[id].nextSibling = entries_[parent].firstChild;
  entries_[parent].firstChild = id;
}

void NameIndex::unlinkFromParent(EntryId id) {
  EntryId parent = entries_[id].parent;
  // Points at the link itself, so the first child and later ones are unhooked the same way.
  EntryId* link = &entries_[parent].firstChild;
  while (*link != kNoEntry && *link != id) link = &entries_[*link].nextSibling;
  if (*link == id) *link = entries_[id].nextSibling;
  entries_[id].nextSibling = kNoEntry;
}

EntryId NameIndex::addChild(EntryId parent, std::string_view name, bool isDir) {
  if (name.empty() || name.size() > kMaxNameLength) return kNoEntry;
  EntryId id = allocate();
  Entry& entry = entries_[id];
  entry.firstChild = kNoEntry;
  entry.nameOffset = storeName(name);
  entry.nameLength = static_cast<uint8_t>(name.size());
  entry.flags = static_cast<uint8_t>(kLiveFlag | (isDir ? kDirFlag : 0));
  masks_[id] = characterMask(name) | kLiveBit;
  fineMasks_[id] = fineCharacterMask(name);
  // The slot was free, its mask 0 and its run joined without it.
  runMasks_[id / kMaskRun] |= masks_[id];
  linkToParent(id, parent);
  describeRunFolders(id);
  ++liveCount_;
  return id;
}

std::vector<EntryId> NameIndex::addChildren(EntryId parent, const std::vector<Child>& children) {
  std::vector<EntryId> ids;
  ids.reserve(children.size());
  for (const Child& child : children) {
    EntryId id = addChild(parent, child.name, child.isDir);
    if (id != kNoEntry && child.facts.known) setFacts(id, child.facts);
    ids.push_back(id);
  }
  return ids;
}

EntryId NameIndex::findChild(EntryId parent, std::string_view name) const {
  for (EntryId child = entries_[parent].firstChild; child != kNoEntry;
       child = entries_[child].nextSibling) {
    if (this->name(child) == name) return child;
  }
  return kNoEntry;
}

EntryId NameIndex::find(std::string_view absolutePath) const {
  std::string_view rest = absolutePath;
  if (rest.substr(0, rootPath_.size()) != rootPath_) return kNoEntry;
  rest.remove_prefix(rootPath_.size());
  // Keeps "/home/ab" out of a tree rooted at "/home/a". A root of "/" is excepted, since cutting
  // it off takes the slash too.
  if (!rest.empty() && rest.front() != '/' && rootPath_ != "/") return kNoEntry;
  EntryId current = root();
  while (!rest.empty()) {
    while (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
    if (rest.empty()) break;
    size_t end = rest.find('/');
    current = findChild(current, rest.substr(0, end));
    if (current == kNoEntry) return kNoEntry;
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end);
  }
  return current;
}

size_t NameIndex::remove(EntryId id) {
  if (id == root() || id >= entries_.size() || !isLive(id)) return 0;
  unlinkFromParent(id);
  // Free the subtree without recursion: folders can nest deeper than the stack would like.
  size_t removed = 0;
  std::vector<EntryId> pending{id};
  while (!pending.empty()) {
    EntryId current = pending.back();
    pending.pop_back();
    // Children are queued before the entry is cleared, as its firstChild is the only way to them.
    for (EntryId child = entries_[current].firstChild; child != kNoEntry;
         child = entries_[child].nextSibling) {
      pending.push_back(child);
    }
    // Reads the entry's flags to find its side-table rows, so it must come before the flags are
    // wiped.
    forgetFacts(current);
    Entry& entry = entries_[current];
    wastedNameBytes_ += entry.nameLength;
    entry = Entry{kNoEntry, kNoEntry, kNoEntry, 0, 0, 0};
    masks_[current] = 0;
    fineMasks_[current] = 0;
    joinRunMasks(current);
    describeRunFolders(current);
    freeSlots_.push_back(current);
    ++removed;
  }
  liveCount_ -= removed;
  compactNamesIfWasteful();
  return removed;
}

// The id stays, so the links from everything below it, its facts and its labels need no change. A
// refused name leaves the entry where it was. newParent must not be the entry or lie below it, or
// the parent links would form a ring.
void NameIndex::move(EntryId id, EntryId newParent, std::string_view newName) {
  if (id == root() || newName.empty() || newName.size() > kMaxNameLength) return;
  unlinkFromParent(id);
  if (name(id) != newName) {
    wastedNameBytes_ += entries_[id].nameLength;
    entries_[id].nameOffset = storeName(newName);
    entries_[id].nameLength = static_cast<uint8_t>(newName.size());
    masks_[id] = characterMask(newName) | kLiveBit;
    fineMasks_[id] = fineCharacterMask(newName);
    joinRunMasks(id);
  }
  linkToParent(id, newParent);
  describeRunFolders(id);
  compactNamesIfWasteful();
}

void NameIndex::clear() {
  entries_.resize(1);
  masks_.resize(1);
  fineMasks_.resize(1);
  runMasks_.assign(1, masks_[0]);
  runFolders_.assign(kRunFolders, kNoEntry);
  runFolderStarts_.assign(1, 0);
  facts_.resize(1);
  bigSizes_.clear();
  labels_.clear();
  entries_[0].firstChild = kNoEntry;
  // The side tables were emptied, so a flag left set could make facts or labels look up a missing
  // row.
  entries_[0].flags &= static_cast<uint8_t>(~(kFactsFlag | kLabelsFlag));
  names_.assign(kNameSlack, '\0');
  freeSlots_.clear();
  liveCount_ = 0;
  wastedNameBytes_ = 0;
  describeRunFolders(root());
}

// Pairs each source folder with its copy, so a folder is added before its children. Copies get new
// ids, and names already under the target folder are not looked for.
void NameIndex::graft(EntryId folder, const NameIndex& other) {
  std::vector<std::pair<EntryId, EntryId>> pending{{other.root(), folder}};
  while (!pending.empty()) {
    auto [from, to] = pending.back();
    pending.pop_back();
    for (EntryId child = other.firstChild(from); child != kNoEntry;
         child = other.nextSibling(child)) {
      EntryId copy = addChild(to, other.name(child), other.isDir(child));
      if (copy == kNoEntry) continue;
      if (other.facts(child).known) setFacts(copy, other.facts(child));
      if (other.hasLabels(child)) setLabels(copy, other.labels(child));
      if (other.isDir(child)) pending.emplace_back(child, copy);
    }
  }
}

void NameIndex::appendPath(EntryId id, std::string& out) const {
  // Collect the chain up to the root, then write it from the top down.
  EntryId chain[256];
  size_t length = 0;
  std::vector<EntryId> deep;  // only for trees nested deeper than `chain` holds
  for (EntryId current = id; current != root(); current = entries_[current].parent) {
    if (length < std::size(chain)) {
      chain[length++] = current;
    } else {
      deep.push_back(current);
    }
  }
  out += rootPath_;
  auto add = [&](EntryId entry) {
    if (out.empty() || out.back() != '/') out += '/';
    out += name(entry);
  };
  // At 300 levels, chain holds the lowest 256 entries and deep the 44 nearest the root, so deep is
  // written first.
  for (auto it = deep.rbegin(); it != deep.rend(); ++it) add(*it);
  while (length > 0) add(chain[--length]);
}

std::string NameIndex::path(EntryId id) const {
  std::string out;
  out.reserve(pathLength(id));
  appendPath(id, out);
  return out;
}

size_t NameIndex::pathLength(EntryId id) const {
  size_t length = rootPath_.size();
  bool slashAtEnd = !rootPath_.empty() && rootPath_.back() == '/';
  for (EntryId current = id; current != root(); current = entries_[current].parent) {
    length += entries_[current].nameLength + 1;
  }
  // Each entry counts one slash, which a root ending in one already supplies: "/" and "usr" give 1
  // + 3 + 1 - 1 = 4.
  return (slashAtEnd && id != root()) ? length - 1 : length;
}

unsigned NameIndex::depth(EntryId id) const {
  unsigned depth = 0;
  for (EntryId current = entries_[id].parent; current != root() && current != kNoEntry;
       current = entries_[current].parent) {
    ++depth;
  }
  return depth;
}

size_t NameIndex::memoryBytes() const {
  size_t labelBytes = 0;
  for (const auto& [id, labels] : labels_) {
    labelBytes += sizeof(labels) + labels.tags.capacity() + labels.author.capacity();
  }
  return entries_.capacity() * sizeof(Entry) +
         (masks_.capacity() + fineMasks_.capacity() + runMasks_.capacity()) * sizeof(uint32_t) +
         runFolders_.capacity() * sizeof(EntryId) + runFolderStarts_.capacity() * sizeof(uint16_t) +
         facts_.capacity() * sizeof(HeldFacts) + names_.capacity() +
         freeSlots_.capacity() * sizeof(EntryId) + bigSizes_.size() * 32 + labelBytes;
}

void NameIndex::shrinkToFit() {
  // Shrinking can move the arrays, so it comes before their addresses are handed over for large
  // pages.
  entries_.shrink_to_fit();
  masks_.shrink_to_fit();
  fineMasks_.shrink_to_fit();
  runMasks_.shrink_to_fit();
  runFolders_.shrink_to_fit();
  runFolderStarts_.shrink_to_fit();
  facts_.shrink_to_fit();
  names_.shrink_to_fit();
  freeSlots_.shrink_to_fit();
  // What a search reads of every entry it looks at, all over the arrays: in large pages, most of
  // those reads find their page known to the processor. Whether the kernel could oblige changes
  // nothing else.
  platform::useLargePages(entries_.data(), entries_.size() * sizeof(Entry));
  platform::useLargePages(masks_.data(), masks_.size() * sizeof(uint32_t));
  platform::useLargePages(fineMasks_.data(), fineMasks_.size() * sizeof(uint32_t));
  platform::useLargePages(names_.data(), names_.size());
}

namespace {

// -5 becomes 0 and 5,000,000,000 becomes 4,294,967,295 instead of wrapping round.
uint32_t heldSeconds(int64_t seconds) {
  return static_cast<uint32_t>(std::clamp<int64_t>(seconds, 0, UINT32_MAX));
}

const EntryLabels kNoLabels;

}  // namespace

EntryFacts NameIndex::facts(EntryId id) const {
  if (!(entries_[id].flags & kFactsFlag)) return EntryFacts{};
  const HeldFacts& held = facts_[id];
  EntryFacts facts{held.modified, held.created, held.size, true};
  if (held.size == kBigSize) facts.size = bigSizes_.at(id);
  return facts;
}

void NameIndex::setFacts(EntryId id, const EntryFacts& facts) {
  Entry& entry = entries_[id];
  // The old row goes before the size that marks it is overwritten, or it would stay behind.
  if ((entry.flags & kFactsFlag) && facts_[id].size == kBigSize) bigSizes_.erase(id);
  HeldFacts& held = facts_[id];
  held = HeldFacts{};
  entry.flags &= static_cast<uint8_t>(~kFactsFlag);
  if (!facts.known) return;
  held.modified = heldSeconds(facts.modified);
  held.created = heldSeconds(facts.created);
  // A size of exactly 4,294,967,295 also goes to the side table, since that value is the marker.
  if (facts.size >= kBigSize) {
    held.size = kBigSize;
    bigSizes_[id] = facts.size;
  } else {
    held.size = static_cast<uint32_t>(facts.size);
  }
  entry.flags |= kFactsFlag;
}

// Slots are reused, so a row left behind would sit under an id that later belongs to another
// entry.
void NameIndex::forgetFacts(EntryId id) {
  Entry& entry = entries_[id];
  if ((entry.flags & kFactsFlag) && facts_[id].size == kBigSize) bigSizes_.erase(id);
  if (entry.flags & kLabelsFlag) labels_.erase(id);
  facts_[id] = HeldFacts{};
  entry.flags &= static_cast<uint8_t>(~(kFactsFlag | kLabelsFlag));
}

const EntryLabels& NameIndex::labels(EntryId id) const {
  if (!(entries_[id].flags & kLabelsFlag)) return kNoLabels;
  return labels_.at(id);
}

// Keeps the flag set exactly when the table has a row, which labels relies on.
void NameIndex::setLabels(EntryId id, EntryLabels labels) {
  if (labels.empty()) {
    if (entries_[id].flags & kLabelsFlag) labels_.erase(id);
    entries_[id].flags &= static_cast<uint8_t>(~kLabelsFlag);
    return;
  }
  labels_[id] = std::move(labels);
  entries_[id].flags |= kLabelsFlag;
}

// Waits for at least 4096 wasted bytes that make up half the arena: of 10,000 bytes, 4,500 wasted
// are left alone and 5,000 bring a rewrite. Views given by name are void after it.
void NameIndex::compactNamesIfWasteful() {
  if (wastedNameBytes_ < 4096 || wastedNameBytes_ * 2 < names_.size()) return;
  std::string compacted;
  compacted.reserve(names_.size() - wastedNameBytes_);
  for (Entry& entry : entries_) {
    if (!(entry.flags & kLiveFlag) || entry.nameLength == 0) continue;
    auto offset = static_cast<uint32_t>(compacted.size());
    compacted.append(names_, entry.nameOffset, entry.nameLength);
    entry.nameOffset = offset;
  }
  compacted.append(kNameSlack, '\0');
  names_ = std::move(compacted);
  wastedNameBytes_ = 0;
}

}  // namespace vantle::app
