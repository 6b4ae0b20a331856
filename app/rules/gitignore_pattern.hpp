// The lines of a gitignore-style list, read and matched as git reads a .gitignore file.
//
// A line is blank or a comment ("#") and matches nothing, or a pattern: "!" in front turns it into
// an exception, a trailing "/" makes it match folders only, and a "/" at its start or in its
// middle ties it to the list's folder (otherwise it matches the last component at any depth).
// Trailing spaces are dropped unless a backslash quotes them; a backslash makes any character
// literal. Wildcards: "*" any run of characters but "/", "?" one character but "/", "[...]" one
// of a set ("[!...]" or "[^...]" none of it, ranges, "[:alpha:]"-style classes); "**/" at the
// start or "/**/" in the middle stand for any number of folders, "/**" at the end for everything
// inside. Matching is byte for byte, with case.
//
// In a list the last line that matches an entry decides: a pattern keeps it out, an exception
// lets it back in. An exception cannot bring back what is inside a folder that is kept out,
// because nobody looks inside that folder: the walk does not go there.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantle::app {

class GitignorePattern {
 public:
  // The pattern of one line, or nothing for a line that matches nothing: blank, a comment, an
  // exception with no pattern after the "!", or a line that git cannot read (a trailing lone
  // backslash, a "[" never closed).
  static std::optional<GitignorePattern> parse(std::string_view line);

  bool exception() const { return exception_; }
  bool foldersOnly() const { return foldersOnly_; }

  // Whether the pattern matches the entry at `relativePath` (relative to the list's folder, no
  // "/" at either end). Says nothing about an exception: the caller reads `exception()`.
  bool matches(std::string_view relativePath, bool isDir) const;

 private:
  struct Token {
    enum class Kind : uint8_t { literal, one, star, set, anyFolders, rest };
    Kind kind;
    char byte = 0;     // literal
    uint32_t set = 0;  // set: index into sets_
    bool negated = false;
  };

  bool matchFrom(size_t token, std::string_view text, size_t at,
                 std::vector<uint8_t>* failed) const;
  bool inSet(const Token& token, unsigned char byte) const;

  std::vector<Token> tokens_;
  std::vector<std::vector<bool>> sets_;  // 256 flags each
  bool exception_ = false;
  bool foldersOnly_ = false;
  bool anchored_ = false;    // matched against the whole relative path, else its last component
  bool backtracks_ = false;  // more than one wildcard that can take a variable length
  // The literal bytes the pattern ends with ("*.log": ".log"): a text without them is turned
  // away before any matching.
  std::string literalEnd_;
};

// A whole list: the patterns of its lines in order.
class GitignoreList {
 public:
  GitignoreList() = default;
  explicit GitignoreList(const std::vector<std::string>& lines);

  bool empty() const { return patterns_.empty(); }

  struct Decision {
    size_t line;   // index into the lines the list was made from
    bool ignored;  // false: an exception let it in
  };
  // The line that decides about the entry at `relativePath`, or nothing when no line matches.
  std::optional<Decision> decide(std::string_view relativePath, bool isDir) const;
  // Every line that keeps the entry out by itself (exceptions not counted), in order.
  std::vector<size_t> linesMatching(std::string_view relativePath, bool isDir) const;

 private:
  std::vector<std::pair<GitignorePattern, size_t>> patterns_;
};

// A pattern line that matches exactly the entry at `relativePath` and nothing else, for a list
// rooted above it: "/" then the path with every character that means something escaped.
std::string literalPatternLine(std::string_view relativePath);

}  // namespace vantle::app
