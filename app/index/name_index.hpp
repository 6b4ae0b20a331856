// The index of one folder tree: every file and folder below a root, kept compact.
//
// Each entry stores its own name once, in a shared arena of name bytes, and a link to its parent;
// a path is rebuilt by following the parent links up to the root. Folders link their children in
// a list (first child, next sibling), which is all that live updates need to find an entry by
// name. An entry costs 20 bytes plus two 4-byte character masks plus its name: the masks say
// which kinds of characters the name holds (and which letters more than once, and which digits),
// so a search can pass over most names with two comparisons. Each run of 16 slots adds 22 bytes
// (its masks joined, its folders and where their stretches start): 1.4 bytes an entry.
// Beside each entry the index keeps its facts (times and size, 12 bytes: seconds as 32-bit
// counts, a size of 4 GiB or more in a side table) and, for the few entries that have them, its
// labels (tags and author) in a side table.
//
// Removed entries leave free slots that later additions reuse; the name bytes they leave behind
// are reclaimed once they make up half of the arena. Not thread-safe: the owner locks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vantle::app {

using EntryId = uint32_t;
inline constexpr EntryId kNoEntry = 0xFFFFFFFF;

// Bytes that may be read past the end of any name that `NameIndex::name` gives: the arena keeps
// that many after its last name, so a search can load short names whole, in blocks.
inline constexpr size_t kNameSlack = 32;

// The kinds of characters in `text`, one bit per kind: a letter regardless of ASCII case, any
// digit, ".", a word separator, any other ASCII character, any byte of a multi-byte character.
// A name can hold a word only when the name's mask covers the word's mask.
uint32_t characterMask(std::string_view text);
// What the character mask leaves out: the letters that `text` holds more than once (ASCII case
// ignored) and which digits it holds, in six groups (0, 1, 2, 3, 4 to 6, 7 to 9). A name can
// hold a word, side by side or as scattered letters, only when its fine mask covers the word's
// too.
uint32_t fineCharacterMask(std::string_view text);

// What the index keeps of an entry beyond its name. Times are whole seconds since 1970 (UTC),
// held from 1970 to 2106: a time outside that range is kept as its nearer end.
struct EntryFacts {
  int64_t modified = 0;
  // The birth time; the change time where the file system keeps none.
  int64_t created = 0;
  uint64_t size = 0;
  // False until the entry was looked at, or when looking at it failed.
  bool known = false;
  bool operator==(const EntryFacts&) const = default;
};

// The labels people put on files: tags (comma-separated, as the attribute holds them) and the
// author. Empty when there are none.
struct EntryLabels {
  std::string tags;
  std::string author;
  bool empty() const { return tags.empty() && author.empty(); }
  bool operator==(const EntryLabels&) const = default;
};

class NameIndex {
 public:
  // One child of a folder, as a directory listing gives it.
  struct Child {
    std::string_view name;
    bool isDir = false;
    EntryFacts facts;
  };

  // The root folder is entry 0; its name is its whole path.
  explicit NameIndex(std::string rootPath);

  const std::string& rootPath() const { return rootPath_; }
  static constexpr EntryId root() { return 0; }

  // Adds one entry below the folder `parent`. The caller makes sure the name is not there yet.
  EntryId addChild(EntryId parent, std::string_view name, bool isDir);
  // Adds the children of one folder at once and returns their ids, in the order given.
  std::vector<EntryId> addChildren(EntryId parent, const std::vector<Child>& children);
  // The child of `parent` with exactly this name, or kNoEntry.
  EntryId findChild(EntryId parent, std::string_view name) const;
  // The entry of an absolute path inside this tree, or kNoEntry.
  EntryId find(std::string_view absolutePath) const;
  // Removes an entry and everything below it; the root cannot be removed. Returns how many
  // entries went.
  size_t remove(EntryId id);
  // Moves an entry (with what is below it) to another folder and name.
  void move(EntryId id, EntryId newParent, std::string_view newName);
  // Drops everything below the root.
  void clear();
  // Copies everything below the root of `other` under the folder `folder`.
  void graft(EntryId folder, const NameIndex& other);

  // Inline: a search asks for the name of every entry its masks let through.
  std::string_view name(EntryId id) const {
    return {names_.data() + entries_[id].nameOffset, entries_[id].nameLength};
  }
  std::string path(EntryId id) const;
  void appendPath(EntryId id, std::string& out) const;
  // Length of the path that `path` would give, without building it.
  size_t pathLength(EntryId id) const;
  // Folders between the root and the entry: 0 for a child of the root.
  unsigned depth(EntryId id) const;
  EntryId parent(EntryId id) const { return entries_[id].parent; }
  bool isDir(EntryId id) const { return entries_[id].flags & kDirFlag; }
  bool isLive(EntryId id) const { return entries_[id].flags & kLiveFlag; }
  EntryId firstChild(EntryId id) const { return entries_[id].firstChild; }
  EntryId nextSibling(EntryId id) const { return entries_[id].nextSibling; }
  // Hints that the entry, or its name (whose entry should be at hand by then), is read soon: a
  // search asks for them a few candidates ahead, so that reading them overlaps its other work.
  void prefetchEntry(EntryId id) const { __builtin_prefetch(&entries_[id]); }
  void prefetchName(EntryId id) const {
    const char* name = names_.data() + entries_[id].nameOffset;
    // A search reads a name in blocks of 32 bytes, which as often as not end on the next line.
    __builtin_prefetch(name);
    __builtin_prefetch(name + 31);
  }
  // 0 for a free slot, so that a free slot never passes a mask test.
  uint32_t mask(EntryId id) const { return masks_[id]; }
  const uint32_t* masks() const { return masks_.data(); }
  // The fine masks (fineCharacterMask), side by side with the masks: 0 for a free slot.
  uint32_t fineMask(EntryId id) const { return fineMasks_[id]; }
  const uint32_t* fineMasks() const { return fineMasks_.data(); }
  // For each run of kMaskRun slots from slot 0 on, the masks of its slots joined (or'ed): a
  // name of the run can hold a word only when they cover the word's mask, so a search reads one
  // mask for the run, whose own masks fill one cache line, and mostly skips it for a word with a
  // letter that few names hold. Runs of free slots are 0. maskRunCount() of them.
  static constexpr size_t kMaskRun = 16;
  const uint32_t* runMasks() const { return runMasks_.data(); }
  size_t maskRunCount() const { return runMasks_.size(); }
  // Each run also keeps the folders its live slots are in: a folder's children are added side by
  // side, so a run holds the children of one to a few folders, in stretches. A run keeps
  // kRunFolders folders and a bit for each slot where a stretch of the next folder starts; a
  // search that asks what the folders above many names hold reads them there, from a few arrays
  // read in order, instead of each name's entry from all over memory.
  static constexpr size_t kRunFolders = 4;
  // The folder that the run of a live slot tells for it: its parent, or kNoEntry where the run
  // holds more than kRunFolders stretches (for the slots from the next on) and for the root.
  EntryId runFolderOf(EntryId id) const {
    size_t run = id / kMaskRun;
    unsigned before = runFolderStarts_[run] & ((2u << (id % kMaskRun)) - 1);
    // A few bits at most, counted without a call: the baseline has no popcount instruction.
    size_t stretch = 0;
    for (; before != 0; before &= before - 1) ++stretch;
    return stretch == 0 || stretch > kRunFolders ? kNoEntry
                                                 : runFolders_[run * kRunFolders + stretch - 1];
  }

  EntryFacts facts(EntryId id) const;
  void setFacts(EntryId id, const EntryFacts& facts);
  // Empty labels for an entry that has none.
  const EntryLabels& labels(EntryId id) const;
  bool hasLabels(EntryId id) const { return entries_[id].flags & kLabelsFlag; }
  void setLabels(EntryId id, EntryLabels labels);

  // Entries below the root (the root itself not counted).
  size_t count() const { return liveCount_; }
  // Slots in use or free; ids run from 0 to slotCount() - 1.
  size_t slotCount() const { return entries_.size(); }
  // Bytes held for entries, masks and names, capacity included.
  size_t memoryBytes() const;
  // Gives back the spare capacity that growing left behind (after a walk), and asks for the
  // arrays that searches read in large pages.
  void shrinkToFit();

 private:
  static constexpr uint8_t kDirFlag = 1;
  static constexpr uint8_t kLiveFlag = 2;
  static constexpr uint8_t kFactsFlag = 4;
  static constexpr uint8_t kLabelsFlag = 8;
  static constexpr uint32_t kBigSize = 0xFFFFFFFF;

  // The facts of one entry as they are held.
  struct HeldFacts {
    uint32_t modified = 0;
    uint32_t created = 0;
    uint32_t size = 0;  // kBigSize: the size is in bigSizes_
  };

  struct Entry {
    EntryId parent;
    EntryId firstChild;
    EntryId nextSibling;
    uint32_t nameOffset;
    uint8_t nameLength;
    uint8_t flags;
  };

  EntryId allocate();
  uint32_t storeName(std::string_view name);
  void unlinkFromParent(EntryId id);
  void linkToParent(EntryId id, EntryId parent);
  void compactNamesIfWasteful();
  // Lets go of an entry's facts and labels (when it is removed).
  void forgetFacts(EntryId id);
  // Sets the masks of the run that holds `id` again from its slots' masks, after a mask changed.
  void joinRunMasks(EntryId id);
  // Sets the folders of the run that holds `id` again from its slots, after one came, went or
  // moved.
  void describeRunFolders(EntryId id);

  std::string rootPath_;
  std::vector<Entry> entries_;
  std::vector<uint32_t> masks_;
  std::vector<uint32_t> fineMasks_;
  std::vector<uint32_t> runMasks_;
  std::vector<EntryId> runFolders_;
  std::vector<uint16_t> runFolderStarts_;
  std::vector<HeldFacts> facts_;
  std::unordered_map<EntryId, uint64_t> bigSizes_;
  std::unordered_map<EntryId, EntryLabels> labels_;
  std::string names_;
  std::vector<EntryId> freeSlots_;
  size_t liveCount_ = 0;
  size_t wastedNameBytes_ = 0;
};

}  // namespace vantle::app
