// Gitignore-style lines: reading a line into tokens, and matching them against a path.
//
// The matcher walks the tokens and the text together and branches only at "*" and "**/", trying
// each length they could take, shortest first. A pattern with several such wildcards could make
// that exponential on a long name ("*a*a*a*b"), so for those a table remembers every (token,
// position) that has failed once and is never tried again: at most tokens × characters steps.
#include "app/rules/gitignore_pattern.hpp"

#include <algorithm>
#include <cctype>

namespace vantle::app {
namespace {

// Adds the bytes of a "[:name:]" class to `set`; false for a name that is not a class.
bool addClass(std::string_view name, std::vector<bool>& set) {
  // Stays null for an unknown name, and parse then refuses the whole line.
  int (*test)(int) = nullptr;
  if (name == "alnum") test = ::isalnum;
  if (name == "alpha") test = ::isalpha;
  if (name == "blank") test = ::isblank;
  if (name == "cntrl") test = ::iscntrl;
  if (name == "digit") test = ::isdigit;
  if (name == "graph") test = ::isgraph;
  if (name == "lower") test = ::islower;
  if (name == "print") test = ::isprint;
  if (name == "punct") test = ::ispunct;
  if (name == "space") test = ::isspace;
  if (name == "upper") test = ::isupper;
  if (name == "xdigit") test = ::isxdigit;
  if (!test) return false;
  // The C locale's classes: ASCII only, whatever the process's locale says.
  for (int byte = 0; byte < 128; ++byte) {
    if (test(byte)) set[static_cast<size_t>(byte)] = true;
  }
  return true;
}

// The line without its trailing spaces, keeping those a backslash quotes.
std::string_view withoutTrailingSpaces(std::string_view line) {
  size_t end = 0;
  for (size_t i = 0; i < line.size();) {
    if (line[i] == '\\') {
      i = std::min(i + 2, line.size());
      end = i;
    } else {
      ++i;
      if (line[i - 1] != ' ') end = i;
    }
  }
  return line.substr(0, end);
}

}  // namespace

// Takes the marks off both ends first ("!", a closing "/", a leading "/"), then turns what is left
// into tokens. Returns nothing for a blank line, a comment or a malformed pattern.
std::optional<GitignorePattern> GitignorePattern::parse(std::string_view line) {
  // Only an unescaped "#" opens a comment: "\#a" starts with a backslash and becomes the literal
  // "#a".
  if (line.empty() || line.front() == '#') return std::nullopt;
  std::string_view text = withoutTrailingSpaces(line);
  GitignorePattern pattern;
  if (!text.empty() && text.front() == '!') {
    pattern.exception_ = true;
    text.remove_prefix(1);
  }
  if (!text.empty() && text.back() == '/') {
    // An escaped "/" at the end ("a\/") is still a "/"; either way it names a folder.
    pattern.foldersOnly_ = true;
    text.remove_suffix(1);
    // An odd number of backslashes means that the last one quoted the "/" just removed, so it goes
    // too: "a\/" leaves "a". In "a\\/" the two form an escaped backslash and stay.
    size_t backslashes = 0;
    while (backslashes < text.size() && text[text.size() - 1 - backslashes] == '\\') ++backslashes;
    if (backslashes % 2 == 1) text.remove_suffix(1);
  }
  if (text.empty()) return std::nullopt;
  if (text.front() == '/') {
    // A leading "/" ties the pattern to the list's folder and gives no token, since the paths
    // matched do not start with one.
    pattern.anchored_ = true;
    text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
  }

  size_t variable = 0;
  for (size_t i = 0; i < text.size();) {
    char c = text[i];
    if (c == '\\') {
      if (i + 1 >= text.size()) return std::nullopt;  // a lone backslash at the end
      if (text[i + 1] == '/') pattern.anchored_ = true;
      pattern.tokens_.push_back({Token::Kind::literal, text[i + 1]});
      i += 2;
    } else if (c == '?') {
      pattern.tokens_.push_back({Token::Kind::one});
      ++i;
    } else if (c == '*') {
      // A run of stars is read as one. Unless it stands as a whole folder name, it means the same
      // as a single star: "a**b" does not cross a "/".
      size_t stars = 1;
      while (i + stars < text.size() && text[i + stars] == '*') ++stars;
      bool atStart = i == 0 || text[i - 1] == '/';
      size_t after = i + stars;
      bool atEnd = after == text.size();
      if (stars >= 2 && atStart && !atEnd && text[after] == '/') {
        // "**/": any number of whole folders, the "/" included.
        pattern.tokens_.push_back({Token::Kind::anyFolders});
        ++variable;
        i = after + 1;
      } else if (stars >= 2 && atEnd && i > 0 && text[i - 1] == '/') {
        // "/**" at the end: everything inside.
        pattern.tokens_.push_back({Token::Kind::rest});
        i = after;
      } else {
        pattern.tokens_.push_back({Token::Kind::star});
        ++variable;
        i = after;
      }
    } else if (c == '[') {
      Token token{Token::Kind::set};
      // One flag for each byte value; a leading "!" or "^" is noted on the token instead of
      // flipping the flags.
      std::vector<bool> set(256, false);
      size_t j = i + 1;
      if (j < text.size() && (text[j] == '!' || text[j] == '^')) {
        token.negated = true;
        ++j;
      }
      bool first = true;
      while (true) {
        if (j >= text.size()) return std::nullopt;  // never closed
        char member = text[j];
        // A "]" in first place, also right after "!", is a member and does not close the set:
        // "[]a]" holds "]" and "a".
        if (member == ']' && !first) {
          ++j;
          break;
        }
        first = false;
        if (member == '[' && j + 1 < text.size() && text[j + 1] == ':') {
          size_t close = text.find(":]", j + 2);
          if (close == std::string_view::npos) return std::nullopt;
          if (!addClass(text.substr(j + 2, close - j - 2), set)) return std::nullopt;
          j = close + 2;
          continue;
        }
        // Reads one member, quoted by a backslash or not, and moves `at` past it. It serves both
        // ends of a range, so either can be quoted.
        auto readByte = [&](size_t& at) -> std::optional<unsigned char> {
          if (text[at] == '\\') {
            if (at + 1 >= text.size()) return std::nullopt;
            at += 2;
            return static_cast<unsigned char>(text[at - 1]);
          }
          return static_cast<unsigned char>(text[at++]);
        };
        auto low = readByte(j);
        if (!low) return std::nullopt;
        int high = *low;
        // A "-" right before the closing bracket is an ordinary member: "[a-]" holds "a" and "-".
        if (j + 1 < text.size() && text[j] == '-' && text[j + 1] != ']') {
          ++j;
          auto end = readByte(j);
          if (!end) return std::nullopt;
          high = *end;
        }
        // A single member is a range of one, and a range written backwards, such as "z-a", adds
        // nothing.
        for (int byte = *low; byte <= high; ++byte) set[static_cast<size_t>(byte)] = true;
      }
      // The token holds the set's place in sets_, where inSet looks it up, so the two must be kept
      // together.
      token.set = static_cast<uint32_t>(pattern.sets_.size());
      pattern.sets_.push_back(std::move(set));
      pattern.tokens_.push_back(token);
      i = j;
    } else {
      if (c == '/') pattern.anchored_ = true;
      pattern.tokens_.push_back({Token::Kind::literal, c});
      ++i;
    }
  }
  // "**/x" holds a "/" and so is tied to the list's folder, which it matches at any depth anyway.
  for (const Token& token : pattern.tokens_) {
    if (token.kind == Token::Kind::anyFolders || token.kind == Token::Kind::rest) {
      pattern.anchored_ = true;
    }
  }
  // With a single such wildcard there is one loop of attempts, which cannot multiply, so no table
  // is needed.
  pattern.backtracks_ = variable >= 2;
  // Collects the run of literals that closes the pattern, walking backwards: "*.txt" gives ".txt".
  // It is empty when the last token is a wildcard or a set.
  for (auto token = pattern.tokens_.rbegin();
       token != pattern.tokens_.rend() && token->kind == Token::Kind::literal; ++token) {
    pattern.literalEnd_.insert(pattern.literalEnd_.begin(), token->byte);
  }
  return pattern;
}

bool GitignorePattern::inSet(const Token& token, unsigned char byte) const {
  // The comparison flips the flag for a negated set: for "[!a]" the byte "a" gives true != true,
  // so it is refused.
  return sets_[token.set][byte] != token.negated;
}

bool GitignorePattern::matches(std::string_view relativePath, bool isDir) const {
  if (foldersOnly_ && !isDir) return false;
  std::string_view text = relativePath;
  // A pattern without a "/" is held against the last name of the path. With no "/" in the path,
  // rfind gives npos, and adding 1 wraps to 0, which keeps the whole text.
  if (!anchored_) text = text.substr(text.rfind('/') + 1);
  // A quick refusal before any walk: the closing literals have to take the end of the text, so a
  // text that ends otherwise cannot match.
  if (!text.ends_with(literalEnd_)) return false;
  if (!backtracks_) return matchFrom(0, text, 0, nullptr);
  // One more than the text's length, because a wildcard may also be tried at the very end of the
  // text.
  std::vector<uint8_t> failed((tokens_.size() + 1) * (text.size() + 1), 0);
  return matchFrom(0, text, 0, &failed);
}

// Matches the tokens from `token` on against the text from `at` on. Tokens that take one byte are
// handled in the loop; a wildcard hands the remaining tokens to a nested call for each length it
// tries and returns that result. `failed` may be null.
bool GitignorePattern::matchFrom(size_t token, std::string_view text, size_t at,
                                 std::vector<uint8_t>* failed) const {
  const size_t width = text.size() + 1;
  while (token < tokens_.size()) {
    const Token& current = tokens_[token];
    switch (current.kind) {
      case Token::Kind::literal:
        if (at >= text.size() || text[at] != current.byte) return false;
        break;
      case Token::Kind::one:
        if (at >= text.size() || text[at] == '/') return false;
        break;
      case Token::Kind::set:
        if (at >= text.size() || text[at] == '/' ||
            !inSet(current, static_cast<unsigned char>(text[at]))) {
          return false;
        }
        break;
      case Token::Kind::rest:
        // Whatever is left is accepted, so the check for the end of the text is skipped.
        return true;
      case Token::Kind::star:
      case Token::Kind::anyFolders: {
        if (failed && (*failed)[token * width + at]) return false;
        bool found = false;
        if (current.kind == Token::Kind::star) {
          // Starts with an empty run and may stop at a "/" but not pass it. The end of the text is
          // tested first, so text[end] is not read beyond it.
          for (size_t end = at;; ++end) {
            if (matchFrom(token + 1, text, end, failed)) {
              found = true;
              break;
            }
            if (end == text.size() || text[end] == '/') break;
          }
        } else {
          found = matchFrom(token + 1, text, at, failed);
          for (size_t end = at; !found && end < text.size(); ++end) {
            if (text[end] == '/') found = matchFrom(token + 1, text, end + 1, failed);
          }
        }
        // Failures alone are worth noting, since a success ends the whole search.
        if (!found && failed) (*failed)[token * width + at] = 1;
        return found;
      }
    }
    ++token;
    ++at;
  }
  // The tokens must use up the whole text: "a" does not match "ab".
  return at == text.size();
}

GitignoreList::GitignoreList(const std::vector<std::string>& lines) {
  for (size_t i = 0; i < lines.size(); ++i) {
    // Lines that give no pattern are left out, but `i` still counts them, so results refer to
    // places in the given list.
    if (auto pattern = GitignorePattern::parse(lines[i])) patterns_.emplace_back(*pattern, i);
  }
}

std::optional<GitignoreList::Decision> GitignoreList::decide(std::string_view relativePath,
                                                             bool isDir) const {
  // Walks from the last line back, so the latest matching line decides and a "!" line can undo an
  // earlier one. The flag is false for such a line; with no match there is no decision.
  for (auto it = patterns_.rbegin(); it != patterns_.rend(); ++it) {
    if (it->first.matches(relativePath, isDir)) return Decision{it->second, !it->first.exception()};
  }
  return std::nullopt;
}

std::vector<size_t> GitignoreList::linesMatching(std::string_view relativePath, bool isDir) const {
  std::vector<size_t> lines;
  for (const auto& [pattern, line] : patterns_) {
    // Lists plain lines in their order, even those that a later "!" line overrides in decide.
    if (!pattern.exception() && pattern.matches(relativePath, isDir)) lines.push_back(line);
  }
  return lines;
}

// Writes a line that parse reads back as this path. The leading "/" ties it to the list's folder
// and also keeps a first "#" or "!" from having its special meaning.
std::string literalPatternLine(std::string_view relativePath) {
  std::string line = "/";
  size_t trailingSpaces = 0;
  while (trailingSpaces < relativePath.size() &&
         relativePath[relativePath.size() - 1 - trailingSpaces] == ' ') {
    ++trailingSpaces;
  }
  for (size_t i = 0; i < relativePath.size(); ++i) {
    char c = relativePath[i];
    if (c == '\\' || c == '*' || c == '?' || c == '[' ||
        i >= relativePath.size() - trailingSpaces) {
      line.push_back('\\');
    }
    line.push_back(c);
  }
  return line;
}

}  // namespace vantle::app
