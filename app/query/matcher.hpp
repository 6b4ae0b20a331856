// How well a file name matches the words of a query.
//
// A query is split at white space into words, each compared without regard to ASCII case. A word
// matches a name, from best to worst, as the whole name, as its beginning, at the start of a word
// inside it (after a separator, at a lower-to-upper case step, or where letters meet digits),
// anywhere inside it, or (fuzzy mode only) as scattered letters in order. A word that holds a "/"
// is matched against the whole path instead. Every word must match the name or one of the folders
// above it, and at least one word must match the name itself: a folder's name alone does not
// make everything inside it a hit.
//
// A word may be marked: negated (the name, or for a path word the path, must not hold it),
// literal (matched as written, never as scattered letters), or anchored at the start or end of
// the name (of the path, for a path word); an anchored word matches the name itself only.
//
// The score orders hits: the kind of each word's match counts most, then how little of the name
// is left over, then how shallow the path is. The quality is the best kind of match in the name,
// 1 (scattered) to 5 (exact).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantle::app {

enum class MatchKind : uint8_t { none, scattered, substring, wordStart, prefix, exact };

struct QueryWord {
  std::string folded;  // lower-cased (ASCII)
  uint32_t mask = 0;   // characterMask of the word
  bool pathWord = false;
  bool negated = false;
  bool literal = false;
  bool atStart = false;
  bool atEnd = false;
};

// A word of the query as typed: `text` without its marks.
QueryWord queryWord(std::string_view text);

struct Query {
  std::vector<QueryWord> words;
  bool fuzzy = true;
  // A candidate name must cover at least one of these masks: one per word that can match a
  // name. Empty when no such word was given, and then no name is ruled out by its mask.
  std::vector<uint32_t> nameMasks;

  // Fills nameMasks from the words.
  void finish();
  // Whether some word has to match the name itself (one that is neither negated nor a path
  // word). Without one, every entry that the other words allow is a hit of the same match score.
  bool hasNameWord() const { return !nameMasks.empty(); }
};

// The words of a text split at white space, none of them marked. Nothing when the text holds no
// word.
std::optional<Query> parseQuery(std::string_view text, bool fuzzy);

// ASCII lower case; other bytes unchanged.
void foldInto(std::string_view text, std::string& out);
std::string folded(std::string_view text);
bool containsFolded(std::string_view text, std::string_view foldedWord);

// The best kind of match of one word in one name.
MatchKind matchWord(std::string_view name, std::string_view foldedName, const QueryWord& word,
                    bool fuzzy);

// Whether `name` holds `word` at all: the same answer as matchWord(name, folded(name), word,
// fuzzy) != MatchKind::none, without folding the name or ranking the match. A search asks this of
// every name its masks let through, and most of them fail it.
bool nameHolds(std::string_view name, const QueryWord& word, bool fuzzy);

// Whether a path word is in the whole path: anywhere, or at its start or end when anchored there.
bool pathHolds(std::string_view path, const QueryWord& word);

struct Match {
  int64_t score = 0;
  int64_t quality = 0;
};

// What the caller knows about the entry beyond its name. `inFolders` says whether a word occurs
// in the names of the folders above the entry; `path` gives the whole path, for path words.
struct EntryContext {
  std::function<bool(const QueryWord&)> inFolders;
  std::function<std::string()> path;
};

// What being `depth` folders below the top of a scope adds to a score: shallower is better.
int64_t depthBonus(unsigned depth);

// Nothing when the entry does not match the query. The score leaves out the depth bonus.
std::optional<Match> matchEntry(const Query& query, std::string_view name,
                                const EntryContext& context);

// The highest score (without the depth bonus) that matchEntry can give a matching entry called
// `name` when the words marked in `inName` (one flag per word of the query) are those in the
// name, and the other words that are neither negated nor in the name matched its folders or its
// path. Cheap: it looks at most at the start of the name, where matchEntry ranks each match.
int64_t scoreCeiling(const Query& query, std::string_view name, const std::vector<uint8_t>& inName);

}  // namespace vantle::app
