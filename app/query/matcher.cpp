// How well a file name matches the words of a query.
#include "app/query/matcher.hpp"

#include <algorithm>

#include "app/index/name_index.hpp"

namespace vantle::app {
namespace {

bool isAsciiAlnum(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool isDigit(unsigned char c) { return c >= '0' && c <= '9'; }
bool isLower(unsigned char c) { return c >= 'a' && c <= 'z'; }
bool isUpper(unsigned char c) { return c >= 'A' && c <= 'Z'; }

// Whether a word may be said to start at byte `i` of the name (in its original case).
bool startsWord(std::string_view name, size_t i) {
  if (i == 0) return true;
  auto before = static_cast<unsigned char>(name[i - 1]);
  auto at = static_cast<unsigned char>(name[i]);
  if (before >= 0x80) return false;  // inside a run of non-ASCII letters
  if (!isAsciiAlnum(before)) return true;
  // The name has to come in its original case for this test. In "indexStore" a word starts at "S";
  // in "HTTPServer" none does there, since the "P" before it is upper case too.
  if (isLower(before) && isUpper(at)) return true;
  // A change between letter and digit starts a word in both directions: "mp3player" has one at "3"
  // and one at the "p" after it.
  return isAsciiAlnum(at) && isDigit(before) != isDigit(at);
}

// Indexed by the numeric value of a MatchKind, so the entries must stay in the enum's order, with
// 0 for none.
constexpr int64_t kKindWeight[] = {0, 100, 400, 600, 800, 1000};
constexpr int64_t kFolderWordWeight = 50;

char foldedChar(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Folds `text` alone; an upper-case letter in `foldedStart` would match nothing.
bool startsWithFolded(std::string_view text, std::string_view foldedStart) {
  if (foldedStart.size() > text.size()) return false;
  for (size_t i = 0; i < foldedStart.size(); ++i) {
    if (foldedChar(text[i]) != foldedStart[i]) return false;
  }
  return true;
}

// Whether the letters of `foldedWord` come in `text` in that order, not necessarily side by side.
bool holdsInOrder(std::string_view text, std::string_view foldedWord) {
  if (foldedWord.empty()) return true;
  if (foldedWord.size() > text.size()) return false;
  size_t next = 0;
  for (char c : text) {
    // `next` moves on a match only, and the return at the last letter keeps it inside the word:
    // "idx" is found in "index" at bytes 0, 2 and 4.
    if (foldedChar(c) == foldedWord[next] && ++next == foldedWord.size()) return true;
  }
  return false;
}

// What the leftover of a name, the part that no word of the query covers, adds to the score.
int64_t leftOverBonus(size_t nameLength, size_t matchedLength) {
  // Signed, because overlapping words can cover more than the name has: "ab" and "abc" in "abcd"
  // count 5 of 4 bytes, which is taken as nothing left over and earns the full 60. Sixty or more
  // bytes left over earn 0.
  int64_t leftOver = static_cast<int64_t>(nameLength) - static_cast<int64_t>(matchedLength);
  return std::max<int64_t>(0, 60 - std::max<int64_t>(0, leftOver));
}

}  // namespace

// Changes A to Z byte for byte and keeps the length, so an offset in the folded text is the same
// offset in the original. matchWord needs this when it passes a hit's place to startsWord.
void foldInto(std::string_view text, std::string& out) {
  out.resize(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    out[i] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
}

std::string folded(std::string_view text) {
  std::string out;
  foldInto(text, out);
  return out;
}

bool containsFolded(std::string_view text, std::string_view foldedWord) {
  if (foldedWord.size() > text.size()) return false;
  if (foldedWord.empty()) return true;
  // The last place the word still fits; the size check above keeps this unsigned subtraction from
  // wrapping.
  size_t last = text.size() - foldedWord.size();
  for (size_t i = 0; i <= last; ++i) {
    size_t j = 0;
    while (j < foldedWord.size()) {
      char c = text[i + j];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      if (c != foldedWord[j]) break;
      ++j;
    }
    if (j == foldedWord.size()) return true;
  }
  return false;
}

bool pathHolds(std::string_view path, const QueryWord& word) {
  if (!word.atStart && !word.atEnd) return containsFolded(path, word.folded);
  if (word.folded.size() > path.size()) return false;
  if (word.atStart && !containsFolded(path.substr(0, word.folded.size()), word.folded)) {
    return false;
  }
  if (word.atEnd && !containsFolded(path.substr(path.size() - word.folded.size()), word.folded)) {
    return false;
  }
  // With both ends fixed, a longer path could start and end with the word and still differ from
  // it, so the lengths must be equal too.
  return !word.atStart || !word.atEnd || path.size() == word.folded.size();
}

QueryWord queryWord(std::string_view text) {
  QueryWord word;
  foldInto(text, word.folded);
  word.mask = characterMask(word.folded);
  word.pathWord = word.folded.find('/') != std::string::npos;
  return word;
}

// Must run again whenever `words` changes. Path words and negated words give no mask, since a
// matching name need not hold their letters.
void Query::finish() {
  nameMasks.clear();
  for (const QueryWord& word : words) {
    if (!word.pathWord && !word.negated) nameMasks.push_back(word.mask);
  }
}

std::optional<Query> parseQuery(std::string_view text, bool fuzzy) {
  Query query;
  query.fuzzy = fuzzy;
  size_t i = 0;
  auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  while (i < text.size()) {
    while (i < text.size() && isSpace(text[i])) ++i;
    size_t start = i;
    while (i < text.size() && !isSpace(text[i])) ++i;
    // Blanks at the end of the text leave an empty stretch here, which must not become a word.
    if (i == start) continue;
    query.words.push_back(queryWord(text.substr(start, i - start)));
  }
  if (query.words.empty()) return std::nullopt;
  query.finish();
  return query;
}

// `foldedName` must be `name` folded, with the same length. A word tied to the start or end is
// settled in the first block and is never matched as scattered letters.
MatchKind matchWord(std::string_view name, std::string_view foldedName, const QueryWord& word,
                    bool fuzzy) {
  std::string_view needle = word.folded;
  if (word.atStart || word.atEnd) {
    if (needle.size() > foldedName.size()) return MatchKind::none;
    if (needle.size() == foldedName.size()) {
      return foldedName == needle ? MatchKind::exact : MatchKind::none;
    }
    if (word.atStart && word.atEnd) return MatchKind::none;
    if (word.atStart) return foldedName.starts_with(needle) ? MatchKind::prefix : MatchKind::none;
    size_t at = foldedName.size() - needle.size();
    if (!foldedName.ends_with(needle)) return MatchKind::none;
    return startsWord(name, at) ? MatchKind::wordStart : MatchKind::substring;
  }
  if (needle.size() <= foldedName.size()) {
    MatchKind best = MatchKind::none;
    // Goes on past a hit inside a word, as a later one may rank higher: "cat" in "concat_cat.txt"
    // is a substring at 3 but a word start at 7.
    for (size_t at = foldedName.find(needle); at != std::string_view::npos;
         at = foldedName.find(needle, at + 1)) {
      if (at == 0) return needle.size() == foldedName.size() ? MatchKind::exact : MatchKind::prefix;
      if (startsWord(name, at)) return MatchKind::wordStart;
      best = MatchKind::substring;
    }
    if (best != MatchKind::none) return best;
  }
  if (!fuzzy || word.literal) return MatchKind::none;
  size_t position = 0;
  for (char c : needle) {
    position = foldedName.find(c, position);
    if (position == std::string_view::npos) return MatchKind::none;
    // Steps past the letter just used, so that "aa" needs two of them in the name.
    ++position;
  }
  return MatchKind::scattered;
}

std::optional<Match> matchEntry(const Query& query, std::string_view name,
                                const EntryContext& context) {
  // Kept per thread and reused from call to call, so each call must refill both before reading
  // them.
  thread_local std::string folded;
  thread_local std::vector<MatchKind> kinds;
  foldInto(name, folded);
  uint32_t nameMask = characterMask(folded);
  // The name first: it is cheap to check, and most entries fail here. Folders above the entry
  // and the whole path are looked at only for an entry whose name matched some word.
  int64_t score = 0;
  int64_t quality = 0;
  size_t matchedLength = 0;
  kinds.assign(query.words.size(), MatchKind::none);
  for (size_t i = 0; i < query.words.size(); ++i) {
    const QueryWord& word = query.words[i];
    if (word.negated) {
      if (!word.pathWord && containsFolded(folded, word.folded)) return std::nullopt;
      continue;
    }
    // A word skipped here keeps the kind none, which sends it to the second loop to be looked for
    // in the path or folders.
    if (word.pathWord || (nameMask & word.mask) != word.mask) continue;
    kinds[i] = matchWord(name, folded, word, query.fuzzy);
    if (kinds[i] == MatchKind::none) continue;
    score += kKindWeight[static_cast<int>(kinds[i])];
    quality = std::max<int64_t>(quality, static_cast<int64_t>(kinds[i]));
    matchedLength += word.folded.size();
  }
  // Without a word for the name itself, whatever the other words allow is a hit.
  if (quality == 0 && query.hasNameWord()) return std::nullopt;
  std::string path;
  auto wholePath = [&]() -> const std::string& {
    // Built at most once for the words that need it. Without a path function it stays empty, so a
    // wanted path word fails and a negated one rules nothing out.
    if (path.empty() && context.path) path = context.path();
    return path;
  };
  for (size_t i = 0; i < query.words.size(); ++i) {
    const QueryWord& word = query.words[i];
    if (kinds[i] != MatchKind::none) continue;
    if (word.negated) {
      if (word.pathWord && containsFolded(wholePath(), word.folded)) return std::nullopt;
      continue;
    }
    if (word.pathWord) {
      if (!pathHolds(wholePath(), word)) return std::nullopt;
    } else if (word.atStart || word.atEnd || !context.inFolders || !context.inFolders(word)) {
      return std::nullopt;
    }
    score += kFolderWordWeight;
  }
  if (quality == 0) {
    // Reached only when the query asks nothing of the name itself, so the hit is ranked as a
    // whole-name match.
    quality = static_cast<int64_t>(MatchKind::exact);
    score += kKindWeight[static_cast<int>(MatchKind::exact)];
  }
  // For "src main" and "main.cpp" in a folder "src", only "main" counts as covered: 8 - 4 leaves
  // 4, which adds 56, beside the 50 for "src".
  score += leftOverBonus(name.size(), matchedLength);
  return Match{score, quality};
}

// Gives the same yes or no as matchWord being other than none, but reads the unfolded name
// directly and needs no buffer.
bool nameHolds(std::string_view name, const QueryWord& word, bool fuzzy) {
  std::string_view needle = word.folded;
  if (word.atStart || word.atEnd) {
    if (needle.size() > name.size()) return false;
    if (needle.size() == name.size()) return startsWithFolded(name, needle);
    if (word.atStart && word.atEnd) return false;
    if (word.atStart) return startsWithFolded(name, needle);
    return startsWithFolded(name.substr(name.size() - needle.size()), needle);
  }
  // A word found side by side is found in order too, and in fuzzy mode either is a match.
  if (fuzzy && !word.literal) return holdsInOrder(name, needle);
  return containsFolded(name, needle);
}

// Never below the score matchEntry would give, provided `inName` has an entry for each word and
// marks those the name holds. A word wrongly left unmarked could make the ceiling too low and lose
// a hit.
int64_t scoreCeiling(const Query& query, std::string_view name,
                     const std::vector<uint8_t>& inName) {
  int64_t score = 0;
  size_t matchedLength = 0;
  bool anyInName = false;
  for (size_t i = 0; i < query.words.size(); ++i) {
    const QueryWord& word = query.words[i];
    if (word.negated) continue;
    if (!inName[i]) {
      // Counted as found in the folders without asking them, which can only raise the ceiling.
      score += kFolderWordWeight;
      continue;
    }
    anyInName = true;
    matchedLength += word.folded.size();
    // A match at the start of the name is a prefix or the whole name; any other is at best at
    // the start of a word inside it.
    MatchKind best = !startsWithFolded(name, word.folded) ? MatchKind::wordStart
                     : word.folded.size() == name.size()  ? MatchKind::exact
                                                          : MatchKind::prefix;
    score += kKindWeight[static_cast<int>(best)];
  }
  // Mirrors the weight matchEntry gives when no word matched the name.
  if (!anyInName) score += kKindWeight[static_cast<int>(MatchKind::exact)];
  return score + leftOverBonus(name.size(), matchedLength);
}

int64_t depthBonus(unsigned depth) {
  // Depth 0 earns 30, depth 4 earns 18, and from depth 10 on nothing is added.
  return std::max<int64_t>(0, 30 - 3 * static_cast<int64_t>(std::min(depth, 100u)));
}

}  // namespace vantle::app
