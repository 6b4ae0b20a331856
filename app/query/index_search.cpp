// Searching the live index on several threads.
#include "app/query/index_search.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <unordered_set>

#include "app/query/best_hits.hpp"
#include "app/query/folder_marks.hpp"
#include "app/query/mask_pass.hpp"
#include "app/query/search_workers.hpp"
#include "app/query/word_finder.hpp"

namespace vantle::app {
namespace {

bool endsWithFolded(std::string_view name, std::string_view foldedEnd) {
  if (foldedEnd.size() > name.size()) return false;
  // Called for every candidate of a suffix search: compare in place, without a folded copy.
  return containsFolded(name.substr(name.size() - foldedEnd.size()), foldedEnd);
}

struct SuffixRule {
  std::string foldedEnd;
  bool foldersOnly = false;
};

// Whether one of the labels in a list holds one of the term's alternatives, in any case. Tags
// come as one comma-separated list; an author is one text.
bool labelHolds(std::string_view list, bool commaSeparated, const LabelTerm& term) {
  size_t start = 0;
  while (start <= list.size()) {
    size_t end = commaSeparated ? list.find(',', start) : std::string_view::npos;
    if (end == std::string_view::npos) end = list.size();
    std::string_view label = list.substr(start, end - start);
    for (const std::string& wanted : term.anyOf) {
      if (containsFolded(label, wanted)) return true;
    }
    start = end + 1;
  }
  return false;
}

// Whether a word can be matched by the folders above an entry rather than by its name.
bool foldersMayHold(const QueryWord& word) {
  return !word.negated && !word.pathWord && !word.atStart && !word.atEnd;
}

// The depth of an entry that the caller of consider does not know.
constexpr unsigned kUnknownDepth = ~0u;

// How many candidates ahead of the one at hand their names are asked for (their entries twice as
// far).
constexpr size_t kAhead = 8;

// The words of a query, by their place in it, whose being in a name the screening of names notes
// for the checks after it: as many as bits in a word.
constexpr size_t kNoted = 64;

// What one thread keeps while it scans one scope's index.
struct ScopeScan {
  const NameIndex& index;
  size_t scope;
  BestHits& best;
  int64_t& matched;
  FolderMarks& folders;
  // Per word of the query: whether the entry at hand holds it in its name.
  std::vector<uint8_t> inName;

  // NameIndex::depth, from the depths of folders worked out before where it can: the hits that
  // are ranked lie in few folders, and each walk up to the top reads entries all over memory.
  unsigned depth(EntryId id) {
    unsigned levels = 0;
    EntryId folder = index.parent(id);
    for (EntryId up = folder; up != NameIndex::root(); up = index.parent(up), ++levels) {
      const KnownDepth& known = depths[up % depths.size()];
      if (known.folder == up) {
        levels += known.depth + 1;
        break;
      }
    }
    if (folder != NameIndex::root()) depths[folder % depths.size()] = {folder, levels - 1};
    return levels;
  }
  struct KnownDepth {
    EntryId folder = kNoEntry;
    unsigned depth = 0;
  };
  std::array<KnownDepth, 256> depths{};
};

// A folder in a walk below a folder a search is kept to: how many levels below that one it is,
// and how deep in the scope its entries are (NameIndex::depth).
struct FolderAt {
  EntryId folder;
  unsigned level;
  unsigned depth;
};

// A folder a search is kept to, as an entry of one scope's index, and how many levels below it
// count (nothing: every level).
struct FolderStart {
  EntryId top;
  std::optional<unsigned> depthLeft;
};

class Scan {
 public:
  Scan(const Query& query, const SearchFilters& filters) : query_(query), filters_(filters) {
    if (filters.suffix) {
      suffix_.emplace();
      std::string_view text = *filters.suffix;
      if (!text.empty() && text.back() == '/') {
        suffix_->foldersOnly = true;
        text.remove_suffix(1);
      }
      foldInto(text, suffix_->foldedEnd);
    }
    // Masks say which characters a name holds, so a word or an ending it must hold rules out
    // every name that lacks one of the word's characters (or holds it fewer times).
    std::vector<MaskNeed> nameWordNeeds;
    for (const QueryWord& word : query.words) {
      if (!word.negated && !word.pathWord) nameWordNeeds.push_back(maskNeed(word.folded));
    }
    size_t nameWordCount = nameWordNeeds.size();
    masks_.require(std::move(nameWordNeeds));
    if (suffix_) masks_.require({maskNeed(suffix_->foldedEnd)});
    for (const std::vector<std::string>& group : filters.extensions) {
      std::vector<MaskNeed> anyOf;
      for (const std::string& end : group) anyOf.push_back(maskNeed(end));
      masks_.require(std::move(anyOf));
    }
    for (const QueryWord& word : query.words) {
      WordRole role{maskNeed(word.folded), WordRole::nameOrFolders, folderWords_.size()};
      if (word.pathWord) {
        role.kind = WordRole::path;
      } else if (word.negated) {
        role.kind = WordRole::negated;
      } else if (!foldersMayHold(word)) {
        role.kind = WordRole::nameOnly;
      } else {
        folderWords_.push_back(&word);
      }
      roles_.push_back(role);
      finders_.emplace_back(word, query.fuzzy);
    }
    // Every match of a query with a word for names holds one of them in its name.
    if (query.hasNameWord()) {
      for (size_t i = 0; i < roles_.size(); ++i) {
        WordRole::Kind kind = roles_[i].kind;
        if (kind == WordRole::nameOnly || kind == WordRole::nameOrFolders) {
          screenWords_.push_back(ScreenWord{roles_[i].need, i, kind == WordRole::nameOnly});
        }
      }
    }
    usesPath_ = std::any_of(query.words.begin(), query.words.end(),
                            [](const QueryWord& word) { return word.pathWord; });
    // Folders are asked about a word only for an entry whose name holds another word, and about
    // hidden folders when what lies in them is left out.
    asksFolders_ = filters.leaveOutHidden || (nameWordCount > 1 && !folderWords_.empty());
    // A few words, each of which a name or the folders above it may hold, and nothing else asked
    // of names: most names lie where no folder above holds any of them, and must then hold them
    // all, which their masks tell. The mask pass's one group then holds the words' needs in the
    // order of the folder marks' words.
    asksRunFolders_ = nameWordCount >= 2 && folderWords_.size() == nameWordCount &&
                      nameWordCount <= FolderMarks::kMarkedWords && masks_.groups.size() == 1 &&
                      masks_.groups[0].size() == nameWordCount;
  }

  // What the mask pass asks of every slot.
  const MaskTest& maskTest() const { return masks_; }

  // The folder marks of one scope's index for this search, shared by its threads.
  FolderMarks folderMarks(const NameIndex& index) const {
    return FolderMarks(index, folderWords_, asksFolders_);
  }

  ScopeScan scopeScan(const NameIndex& index, size_t scope, FolderMarks& folders, BestHits& best,
                      int64_t& matched) const {
    return ScopeScan{index,   scope,   best,
                     matched, folders, std::vector<uint8_t>(query_.words.size(), 0)};
  }

  // Checks the slots of one scope's index a batch at a time, taking from `next` the first slot
  // of each batch that no other thread has taken, until `end`.
  void run(ScopeScan& scan, std::atomic<size_t>& next, size_t end) const {
    const MaskArrays arrays{scan.index.masks(), scan.index.fineMasks(), scan.index.runMasks()};
    std::vector<EntryId> batch(kMaskBatch);
    std::vector<uint64_t> held(screenWords_.empty() ? 0 : kMaskBatch);
    std::vector<EntryId> folderOf(asksRunFolders_ ? kMaskBatch : 0);
    for (size_t from; (from = next.fetch_add(kMaskBatch)) < end;) {
      size_t passed = maskPass(arrays, std::max<size_t>(from, 1), std::min(end, from + kMaskBatch),
                               masks_, batch.data());
      if (asksRunFolders_) passed = keptByFolders(scan, batch.data(), folderOf.data(), passed);
      if (screenWords_.empty()) {
        for (size_t i = 0; i < passed; ++i) consider(scan, batch[i], kUnknownDepth);
        continue;
      }
      passed = screened(scan.index, batch.data(), held.data(), passed);
      // The folders above the entries kept are asked about next, for a query of several words:
      // their marks and entries are on their way while the first entries are checked.
      if (asksFolders_) {
        for (size_t i = 0; i < passed; ++i) scan.folders.prefetchAbove(batch[i]);
      }
      for (size_t i = 0; i < passed; ++i) consider(scan, batch[i], kUnknownDepth, 0, &held[i]);
    }
  }

  // Keeps, of the `count` slots in `batch`, those whose masks cover every word of the query that
  // the folders above them lack (which a match must hold in its name), and returns how many. The
  // folder of each slot is read from its run's few folders (NameIndex::runFolderOf), not from its
  // entry, and its marks are worked out once for the search: most slots lie where no folder above
  // holds a word, and must then hold them all, which few names do, so this spares reading their
  // entries and names. A slot whose folder its run does not tell is kept.
  size_t keptByFolders(ScopeScan& scan, EntryId* batch, EntryId* folderOf, size_t count) const {
    const NameIndex& index = scan.index;
    // Each slot's folder first, their marks and entries asked for from memory as they come, so
    // that their reading overlaps.
    EntryId last = kNoEntry;
    for (size_t i = 0; i < count; ++i) {
      EntryId folder = index.runFolderOf(batch[i]);
      folderOf[i] = folder;
      if (folder != last && folder != kNoEntry) scan.folders.prefetchFolder(folder);
      last = folder;
    }
    const auto every = static_cast<uint32_t>((1u << folderWords_.size()) - 1);
    const std::vector<MaskNeed>& needs = masks_.groups[0];
    last = kNoEntry;
    uint32_t left = 0;
    size_t kept = 0;
    for (size_t i = 0; i < count; ++i) {
      EntryId slot = batch[i];
      EntryId folder = folderOf[i];
      if (folder != last) {
        last = folder;
        left = folder == kNoEntry ? 0 : every & ~uint32_t{scan.folders.wordsDownTo(folder)};
      }
      uint32_t mask = index.mask(slot);
      uint32_t fineMask = index.fineMask(slot);
      bool covered = true;
      for (size_t w = 0; w < needs.size(); ++w) {
        if (!((left >> w) & 1)) continue;
        covered &= (mask & needs[w].mask) == needs[w].mask &&
                   (fineMask & needs[w].fineMask) == needs[w].fineMask;
      }
      batch[kept] = slot;
      kept += covered;
    }
    return kept;
  }

  // Keeps, of the `count` slots in `batch`, those whose names hold a word of the query (every
  // word that only a name can hold among them), which every match does, and returns how many;
  // `held` gets for each slot kept which words its name holds (heldWords). Most of the slots that
  // the masks let through are ruled out here, by their entry and name alone, in a loop without a
  // guess for the processor to get wrong, which leaves their reading free to overlap.
  size_t screened(const NameIndex& index, EntryId* batch, uint64_t* held, size_t count) const {
    size_t kept = 0;
    for (size_t i = 0; i < count; ++i) {
      // The entry and the name are far apart in memory: ask for them early enough.
      if (i + 2 * kAhead < count) index.prefetchEntry(batch[i + 2 * kAhead]);
      if (i + kAhead < count) index.prefetchName(batch[i + kAhead]);
      EntryId id = batch[i];
      bool passes = false;
      batch[kept] = id;
      held[kept] = heldWords(index.mask(id), index.fineMask(id), index.name(id), passes);
      kept += passes;
    }
    return kept;
  }

  // Which words of the query the name holds, as matchesWords would find them (one bit per place
  // in the query, for the first kNoted words), and in `passes` whether those are enough for a
  // match.
  uint64_t heldWords(uint32_t mask, uint32_t fineMask, std::string_view name, bool& passes) const {
    bool any = false;
    bool every = true;
    uint64_t bits = 0;
    for (const ScreenWord& word : screenWords_) {
      bool held = (mask & word.need.mask) == word.need.mask &&
                  (fineMask & word.need.fineMask) == word.need.fineMask &&
                  finders_[word.place].heldBy(name);
      any |= held;
      every &= held || !word.nameOnly;
      if (word.place < kNoted) bits |= static_cast<uint64_t>(held) << word.place;
    }
    passes = any & every;
    return bits;
  }

  // The first folder of a walk below `top`: its entries are one level below it, and their
  // NameIndex::depth is known without walking up.
  static FolderAt walkStart(const NameIndex& index, EntryId top) {
    return {top, 0, top == NameIndex::root() ? 0 : index.depth(top) + 1};
  }

  // Checks the entries of the folders of `pending` from `next` on, adding their folders at its
  // end, level by level, down to `depthLeft` levels (nothing: no limit), until no folder is left
  // or `enough` are waiting, which are then left from `next` on.
  void walkLevels(ScopeScan& scan, std::vector<FolderAt>& pending, size_t& next,
                  std::optional<unsigned> depthLeft, std::unordered_set<EntryId>* seen,
                  size_t enough = SIZE_MAX) const {
    const NameIndex& index = scan.index;
    for (; next < pending.size() && pending.size() - next < enough; ++next) {
      FolderAt at = pending[next];
      if (depthLeft && at.level >= *depthLeft) continue;
      for (EntryId id = index.firstChild(at.folder); id != kNoEntry; id = index.nextSibling(id)) {
        if (index.isDir(id)) pending.push_back({id, at.level + 1, at.depth + 1});
        if (!masks_.passes(index.mask(id), index.fineMask(id))) continue;
        if (seen && !seen->insert(id).second) continue;
        consider(scan, id, at.depth);
      }
    }
  }

  // Checks the entries below the folder `top` of one scope's index, down to `depthLeft` levels
  // (nothing: no limit); `seen`, when given, keeps an entry from being checked twice.
  void runBelow(ScopeScan& scan, EntryId top, std::optional<unsigned> depthLeft,
                std::unordered_set<EntryId>* seen) const {
    std::vector<FolderAt> pending{walkStart(scan.index, top)};
    size_t next = 0;
    walkLevels(scan, pending, next, depthLeft, seen);
  }

  // Checks the entries something else found, each with the score it adds; `starts` are the
  // folders the search is kept to (none: the whole scope).
  void runOver(ScopeScan& scan, const std::vector<std::pair<EntryId, int64_t>>& candidates,
               const std::vector<FolderStart>* starts) const {
    const NameIndex& index = scan.index;
    for (const auto& [id, extra] : candidates) {
      if (id >= index.slotCount() || !index.isLive(id)) continue;
      if (!masks_.passes(index.mask(id), index.fineMask(id))) continue;
      if (!starts) {
        consider(scan, id, kUnknownDepth, extra);
      } else if (belowAStart(index, id, *starts)) {
        // The folders' depth limit is kept already.
        consider(scan, id, index.depth(id), extra);
      }
    }
  }

 private:
  // Whether `id` lies below one of the folders, within its depth.
  static bool belowAStart(const NameIndex& index, EntryId id,
                          const std::vector<FolderStart>& starts) {
    unsigned levels = 1;
    for (EntryId up = index.parent(id);; up = index.parent(up), ++levels) {
      for (const FolderStart& start : starts) {
        if (start.top == up && (!start.depthLeft || levels <= *start.depthLeft)) return true;
      }
      if (up == NameIndex::root()) return false;
    }
  }

  // Everything the mask pass has not settled (and, below folders, the folders the entry is in);
  // the cheapest tests come first, and only an entry that matches and could still make the list
  // is ranked. `knownDepth` is the entry's NameIndex::depth when the caller knows it, and then it
  // has kept to the depth limit already (kUnknownDepth: not known); `held`, when given, is what
  // heldWords found for the name. Plain values, not optional ones: this is called for every
  // entry a search keeps after its masks, and optionals passed by value were built on the stack
  // byte by byte and read back whole, which stalled every call.
  void consider(ScopeScan& scan, EntryId id, unsigned knownDepth, int64_t extra = 0,
                const uint64_t* held = nullptr) const {
    const NameIndex& index = scan.index;
    bool isDir = index.isDir(id);
    if (filters_.dirsOnly && !isDir) return;
    if (filters_.filesOnly && isDir) return;
    std::string_view name = index.name(id);
    if (!passesNameFilters(name, isDir)) return;
    if (!matchesWords(scan, id, name, held)) return;
    if (!passesFacts(index, scan.scope, id, isDir)) return;
    unsigned depth = knownDepth;
    auto depthOf = [&] { return depth != kUnknownDepth ? depth : (depth = scan.depth(id)); };
    if (knownDepth == kUnknownDepth && filters_.maxDepth && depthOf() + 1 > *filters_.maxDepth) {
      return;
    }
    if (filters_.leaveOutHidden && scan.folders.hiddenAbove(id)) return;
    if (usesPath_ && !matchesPath(index, id)) return;
    ++scan.matched;

    // Without the depth, the depth bonus is at most its value at the top of the scope.
    int64_t bonus = depthBonus(depth != kUnknownDepth ? depth : 0) + extra;
    if (scoreCeiling(query_, name, scan.inName) + bonus < scan.best.floor()) return;
    // The callbacks each hold one reference, which std::function keeps without allocating.
    struct Asked {
      const Scan& scan;
      ScopeScan& part;
      EntryId id;
    } asked{*this, scan, id};
    EntryContext context;
    // matchEntry asks about the query's own words, so a word's place tells which it is.
    context.inFolders = [&asked](const QueryWord& word) {
      const std::vector<QueryWord>& words = asked.scan.query_.words;
      size_t place = static_cast<size_t>(&word - words.data());
      return asked.part.folders.wordAbove(asked.id, asked.scan.roles_[place].mark);
    };
    context.path = [&asked] { return asked.part.index.path(asked.id); };
    auto match = matchEntry(query_, name, context);
    if (!match) return;
    // The depth takes a walk up the folders: not for an entry that falls short even without it.
    if (depth == kUnknownDepth && match->score + bonus < scan.best.floor()) return;
    scan.best.offer(scan.scope, id, match->score + depthBonus(depthOf()) + extra, match->quality);
  }

  bool passesNameFilters(std::string_view name, bool isDir) const {
    if (suffix_) {
      if (suffix_->foldersOnly && !isDir) return false;
      if (!endsWithFolded(name, suffix_->foldedEnd)) return false;
    }
    for (const std::vector<std::string>& group : filters_.extensions) {
      if (std::none_of(group.begin(), group.end(),
                       [&](const std::string& end) { return endsWithFolded(name, end); })) {
        return false;
      }
    }
    for (const std::string& end : filters_.leftOutExtensions) {
      if (endsWithFolded(name, end)) return false;
    }
    return true;
  }

  // The words of the query against the name and the folders above it (path words apart), as
  // matchEntry judges them; fills scan.inName. A word whose characters the name lacks must be in
  // the folders above: where that is known already for the entry's folder, it settles most
  // entries of a query of several words before their names are read. Folders are worked out
  // only for an entry whose name holds one of the words, which few do.
  // `held` is what heldWords found for the name, when it was asked.
  bool matchesWords(ScopeScan& scan, EntryId id, std::string_view name,
                    const uint64_t* held) const {
    uint32_t mask = scan.index.mask(id);
    uint32_t fineMask = scan.index.fineMask(id);
    // A name holds a word only when it has every kind of character the word has, as often.
    auto mayHold = [&](const WordRole& role) {
      return (mask & role.need.mask) == role.need.mask &&
             (fineMask & role.need.fineMask) == role.need.fineMask;
    };
    const WordRole* roles = roles_.data();
    const size_t count = roles_.size();
    uint8_t* inName = scan.inName.data();
    bool foldersAsked = false;
    for (size_t i = 0; i < count; ++i) {
      inName[i] = 0;
      const WordRole role = roles[i];
      if (role.kind == WordRole::path || role.kind == WordRole::negated || mayHold(role)) continue;
      if (role.kind == WordRole::nameOnly || scan.folders.knownWordAbove(id, role.mark) == false) {
        return false;
      }
      foldersAsked = true;
    }
    bool anyInName = false;
    for (size_t i = 0; i < count; ++i) {
      const WordRole role = roles[i];
      if (role.kind == WordRole::path || !mayHold(role)) continue;
      if (role.kind == WordRole::negated) {
        if (containsFolded(name, query_.words[i].folded)) return false;
      } else if (held && i < kNoted ? (*held >> i) & 1 : finders_[i].heldBy(name)) {
        inName[i] = 1;
        anyInName = true;
      } else if (role.kind == WordRole::nameOnly) {
        return false;
      } else {
        foldersAsked = true;
      }
    }
    if (!anyInName && query_.hasNameWord()) return false;
    if (!foldersAsked) return true;
    for (size_t i = 0; i < count; ++i) {
      if (roles[i].kind != WordRole::nameOrFolders || inName[i]) continue;
      if (!scan.folders.wordAbove(id, roles[i].mark)) return false;
    }
    return true;
  }

  bool passesFacts(const NameIndex& index, size_t scope, EntryId id, bool isDir) const {
    if (!filters_.times.empty() || !filters_.sizes.empty()) {
      EntryFacts facts = index.facts(id);
      if (!facts.known) return false;
      for (const TimeTerm& term : filters_.times) {
        if (!term.span.holds(term.field == TimeField::modified ? facts.modified : facts.created)) {
          return false;
        }
      }
      if (!filters_.sizes.empty() && isDir) return false;
      for (const SizeSpan& span : filters_.sizes) {
        if (!span.holds(facts.size)) return false;
      }
    }
    if (!filters_.tags.empty() || !filters_.authors.empty()) {
      const EntryLabels& labels = index.labels(id);
      for (const LabelTerm& term : filters_.tags) {
        if (!labelHolds(labels.tags, true, term)) return false;
      }
      for (size_t i = 0; i < filters_.authors.size(); ++i) {
        if (labelHolds(labels.author, false, filters_.authors[i])) continue;
        const auto* documents = filters_.documentAuthors;
        if (!documents || i >= documents->size() || scope >= (*documents)[i].size() ||
            !(*documents)[i][scope].count(id)) {
          return false;
        }
      }
    }
    return true;
  }

  // The path words, and the negated ones, against the whole path.
  bool matchesPath(const NameIndex& index, EntryId id) const {
    std::string path = index.path(id);
    for (const QueryWord& word : query_.words) {
      if (!word.pathWord) continue;
      if (word.negated ? containsFolded(path, word.folded) : !pathHolds(path, word)) return false;
    }
    return true;
  }

  const Query& query_;
  const SearchFilters& filters_;
  std::optional<SuffixRule> suffix_;
  MaskTest masks_;
  bool usesPath_ = false;
  bool asksFolders_ = false;
  // Whether the slots the masks let through are asked next what the folders above them lack.
  bool asksRunFolders_ = false;
  // What the scan needs of each word of the query, side by side.
  struct WordRole {
    MaskNeed need;
    enum Kind : uint8_t { path, negated, nameOnly, nameOrFolders } kind;
    // For a word that folders may hold, its place in folderWords_.
    size_t mark;
  };
  std::vector<WordRole> roles_;
  // The words that folders may hold, in the order of query_.words.
  std::vector<const QueryWord*> folderWords_;
  std::vector<WordFinder> finders_;
  // The words a match must hold in its name, one of them at least (and every one that only a
  // name can hold); empty when the query has no word for names.
  struct ScreenWord {
    MaskNeed need;
    // Its place in the query's words.
    size_t place;
    bool nameOnly;
  };
  std::vector<ScreenWord> screenWords_;
};

// Folders apart from those inside another of them (which add nothing, without a depth limit).
std::vector<std::string> outermost(std::vector<std::string> folders, bool depthLimited) {
  std::sort(folders.begin(), folders.end());
  folders.erase(std::unique(folders.begin(), folders.end()), folders.end());
  if (depthLimited) return folders;
  std::vector<std::string> kept;
  for (const std::string& folder : folders) {
    if (!kept.empty() && isWithin(folder, kept.back())) continue;
    kept.push_back(folder);
  }
  return kept;
}

unsigned levelsBetween(std::string_view outer, std::string_view inner) {
  std::string_view rest = inner.substr(outer.size());
  unsigned levels = 0;
  for (size_t i = 0; i < rest.size(); ++i) {
    if (rest[i] == '/' && i + 1 < rest.size() && rest[i + 1] != '/') ++levels;
  }
  if (outer == "/" && !inner.empty() && inner != "/") ++levels;
  return levels;
}

// The folders a search is kept to, as they meet one scope's tree: the entries to go below, and
// how many levels the limit leaves below each.
std::vector<FolderStart> folderStarts(const NameIndex& index,
                                      const std::vector<std::string>& folders,
                                      std::optional<unsigned> maxDepth) {
  std::vector<FolderStart> starts;
  const std::string& root = index.rootPath();
  for (const std::string& folder : folders) {
    if (isWithin(folder, root)) {
      EntryId top = index.find(folder);
      if (top == kNoEntry || !index.isDir(top)) continue;
      starts.push_back({top, maxDepth});
    } else if (isWithin(root, folder)) {
      // The whole scope lies inside the folder: its top is already some levels down.
      unsigned down = levelsBetween(folder, root);
      if (maxDepth && down >= *maxDepth) continue;
      starts.push_back(
          {NameIndex::root(), maxDepth ? std::optional<unsigned>(*maxDepth - down) : std::nullopt});
    }
  }
  return starts;
}

// The fewest slots that are shared among threads.
constexpr size_t kSlotsPerThread = 50000;
// The runs of slots (NameIndex::kMaskRun each) that a pass may read and still be left to one
// thread: a quarter of what a thread is given, since many of their names may go on.
constexpr size_t kFewRuns = kSlotsPerThread / 4 / NameIndex::kMaskRun;

SearchWorkers& searchWorkers() {
  static SearchWorkers workers;
  return workers;
}

// The folders a walk below a folder has reached when the rest is shared among threads: enough
// for each thread to take several in turn, whose subtrees differ widely.
constexpr size_t kSharedFolders = 64;

// The entries below one folder, on several threads when there are many: the caller goes through
// the first levels on its own (`part` is its share, on best[0] and matched[0]) and, once as many
// as kSharedFolders folders are waiting, the threads take the subtrees below them in turn. A
// folder of a few hundred entries is done before that.
void searchBelowShared(const Scan& scan, ScopeScan& part, const FolderStart& start,
                       unsigned threads, std::vector<BestHits>& best,
                       std::vector<int64_t>& matched) {
  std::vector<FolderAt> pending{Scan::walkStart(part.index, start.top)};
  size_t next = 0;
  scan.walkLevels(part, pending, next, start.depthLeft, nullptr, kSharedFolders);
  if (next == pending.size()) return;
  std::atomic<size_t> taken{next};
  searchWorkers().run(threads, [&](unsigned t) {
    int64_t count = 0;
    ScopeScan own = scan.scopeScan(part.index, part.scope, part.folders, best[t], count);
    for (size_t at; (at = taken.fetch_add(1)) < pending.size();) {
      std::vector<FolderAt> below{pending[at]};
      size_t first = 0;
      scan.walkLevels(own, below, first, start.depthLeft, nullptr);
    }
    matched[t] += count;
  });
}

}  // namespace

SearchOutcome searchIndex(const IndexStore& store, const Query& query, const SearchFilters& filters,
                          size_t limit, unsigned threads) {
  SearchOutcome outcome;
  if (limit == 0) return outcome;
  Scan scan(query, filters);
  threads = std::max(1u, threads);
  std::vector<int64_t> matched(threads, 0);

  const std::vector<size_t> searched =
      filters.scopes.empty() ? store.defaultSearchScopes() : filters.scopes;
  const std::vector<std::string> folders = outermost(filters.folders, filters.maxDepth.has_value());
  store.readIndexes([&](const std::vector<const NameIndex*>& indexes) {
    std::atomic<int64_t> floor{BestHits::kNoFloor};
    std::vector<BestHits> best(threads, BestHits(limit, indexes, floor));
    for (size_t scope = 0; scope < indexes.size(); ++scope) {
      if (std::find(searched.begin(), searched.end(), scope) == searched.end()) continue;
      const NameIndex& index = *indexes[scope];
      if (filters.candidates) {
        if (scope >= filters.candidates->size()) continue;
        std::vector<FolderStart> starts;
        if (!filters.folders.empty()) starts = folderStarts(index, folders, filters.maxDepth);
        FolderMarks marks = scan.folderMarks(index);
        ScopeScan part = scan.scopeScan(index, scope, marks, best[0], matched[0]);
        scan.runOver(part, (*filters.candidates)[scope],
                     filters.folders.empty() ? nullptr : &starts);
        continue;
      }
      if (!filters.folders.empty()) {
        std::vector<FolderStart> starts = folderStarts(index, folders, filters.maxDepth);
        // A folder that holds the whole scope, with no depth to keep to: the scope is searched
        // whole, on every thread, as if no folder were named.
        bool whole = !filters.maxDepth &&
                     std::any_of(starts.begin(), starts.end(), [](const FolderStart& start) {
                       return start.top == NameIndex::root();
                     });
        if (!whole) {
          FolderMarks marks = scan.folderMarks(index);
          ScopeScan part = scan.scopeScan(index, scope, marks, best[0], matched[0]);
          if (starts.size() == 1 && threads > 1) {
            searchBelowShared(scan, part, starts.front(), threads, best, matched);
            continue;
          }
          // Folders that overlap (left only with a depth limit) must not count a hit twice.
          std::unordered_set<EntryId> seen;
          for (const FolderStart& start : starts) {
            scan.runBelow(part, start.top, start.depthLeft, starts.size() > 1 ? &seen : nullptr);
          }
          continue;
        }
      }
      size_t slots = index.slotCount();
      // Small indexes are not worth a thread, nor is a pass whose masks rule out nearly every run
      // of slots, as for a word with a letter few names hold: it ends in some tens of µs, before
      // a woken thread would begin, and waking them costs the caller too. Its runs are counted
      // first (a few µs, and less for a pass that reads many, which the count stops at).
      unsigned used = slots < kSlotsPerThread ? 1 : threads;
      if (used > 1 && runsLetThrough(index.runMasks(), index.maskRunCount(), scan.maskTest(),
                                     kFewRuns) < kFewRuns) {
        used = 1;
      }
      std::atomic<size_t> next{0};
      FolderMarks marks = scan.folderMarks(index);
      searchWorkers().run(used, [&](unsigned t) {
        // Counted apart and added at the end: the threads' counts side by side in memory would
        // share a cache line, which every match would take from the other threads.
        int64_t count = 0;
        ScopeScan part = scan.scopeScan(index, scope, marks, best[t], count);
        scan.run(part, next, slots);
        matched[t] += count;
      });
    }

    for (int64_t count : matched) outcome.matched += count;
    for (RankedHit& hit : BestHits::merged(best, limit)) {
      outcome.hits.push_back(SearchHit{std::move(hit.path), indexes[hit.scope]->isDir(hit.id),
                                       hit.score, hit.quality});
    }
  });
  return outcome;
}

}  // namespace vantle::app
