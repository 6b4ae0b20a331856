// A query as typed read into its parts.
#include "app/query/query_parser.hpp"

#include <charconv>
#include <ctime>

namespace vantle::app {
namespace {

// A vertical tab is not in this list, so it stays part of a word. Both the query and the inside of
// a bracket are split with this test.
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// Characters a backslash makes plain.
bool isEscapable(char c) {
  return std::string_view("#@[]!^'.$\"\\").find(c) != std::string_view::npos;
}

// Puts quote marks round the text for an error message; quotes already inside it are not escaped.
std::string quoted(std::string_view text) {
  std::string out = "\"";
  out.append(text);
  out.push_back('"');
  return out;
}

// One word of the query: its characters with quotes and escapes taken out, and how many of its
// first characters were typed plain (neither quoted nor escaped), which is where operators count.
struct RawWord {
  std::string text;
  // For in:"~/My Files" the text is in:~/My Files and this is 3, so the operator in: is still
  // recognised. With the whole word in quotes it is 0, and no operator can match.
  size_t plainStart = 0;
  // Tells a typed end mark from an escaped one: it is true for "a b"$ and false for cost\$, where
  // the last character is plain text.
  bool lastPlain = true;
  // The word as it stood in the query, quotes and backslashes included, so that readings and
  // errors show what the person wrote.
  std::string typed;
};

// Where the "]" that closes a "[" at `open` is, or npos; quotes inside hide a "]".
size_t closingBracket(std::string_view text, size_t open) {
  bool quoted = false;
  for (size_t i = open + 1; i < text.size(); ++i) {
    // The character after a backslash is passed over, so neither \] nor \" can close the bracket
    // or switch quoting.
    if (text[i] == '\\' && i + 1 < text.size()) {
      ++i;
    } else if (text[i] == '"') {
      quoted = !quoted;
    } else if (text[i] == ']' && !quoted) {
      return i;
    }
  }
  return std::string_view::npos;
}

std::string localTime(int64_t seconds) {
  auto t = static_cast<std::time_t>(seconds);
  std::tm local{};
  localtime_r(&t, &local);
  // The format gives 19 characters for a four-digit year, plus the ending zero, which fits with
  // room to spare.
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return text;
}

// "from 2026-03-18 00:00:00 to before 2026-03-19 00:00:00", in local time.
std::string spanText(const TimeSpan& span) {
  std::string text;
  if (span.from) text += "from " + localTime(*span.from);
  if (span.from && span.before) text += " ";
  if (span.before) text += "before " + localTime(*span.before);
  return text;
}

std::string sizeText(const SizeSpan& span) {
  if (span.least && span.most) {
    return std::to_string(*span.least) + " to " + std::to_string(*span.most) + " bytes";
  }
  if (span.least) return "at least " + std::to_string(*span.least) + " bytes";
  return "at most " + std::to_string(span.most.value_or(0)) + " bytes";
}

// Holds the state of one parse: run() cuts the text into words and brackets, and classify() and
// bracket() add what they find to query_. Methods that return an optional string use nothing for
// success and a text for an error. The query is moved out at the end, so a Parser serves one run()
// only.
class Parser {
 public:
  Parser(bool fuzzy, int64_t now) : now_(now) { query_.names.fuzzy = fuzzy; }

  // The first error ends the parse and drops what was gathered before it. Every pass moves i
  // forward: past a whole bracket, or by at least one character in readWord(), since i stands on a
  // character that is not a space.
  std::variant<ParsedQuery, std::string> run(std::string_view text) {
    size_t i = 0;
    while (i < text.size()) {
      while (i < text.size() && isSpace(text[i])) ++i;
      if (i >= text.size()) break;
      if (text[i] == '[') {
        size_t close = closingBracket(text, i);
        // A "[" that is never closed is no bracket: it falls through to readWord(), which takes it
        // as an ordinary first character.
        if (close != std::string_view::npos) {
          if (auto error = bracket(text.substr(i, close - i + 1))) return *error;
          i = close + 1;
          continue;
        }
      }
      RawWord word = readWord(text, i);
      // A pair of quotes with nothing in it gives a word without characters. Skipping it here lets
      // classify() look at text[0] without a check.
      if (word.text.empty()) continue;
      if (auto error = classify(word, word.text, word.plainStart)) return *error;
    }
    if (query_.empty()) return std::string("The search query is empty");
    // The masks are built from the words, so this has to wait until the last word is in;
    // hasNameWord() answers from those masks too.
    query_.names.finish();
    return std::move(query_);
  }

 private:
  // Reads one word from i and leaves i on the space, the bracket or the end that stopped it. An
  // opening quote without a partner keeps spaces in the word up to the end of the text.
  RawWord readWord(std::string_view text, size_t& i) {
    RawWord word;
    size_t start = i;
    bool quoted = false;
    bool allPlain = true;
    // Called at the first quote or escape to fix plainStart at the length read so far. Later calls
    // change nothing, because plain characters after a quoted part no longer belong to the plain
    // beginning.
    auto literal = [&] {
      if (allPlain) word.plainStart = word.text.size();
      allPlain = false;
    };
    while (i < text.size()) {
      char c = text[i];
      if (!quoted && isSpace(c)) break;
      // A closed bracket ends the word before it, so foo[bar] is the word foo and then a bracket,
      // while foo[bar stays one word. The test i > start lets a word begin with an unclosed "[".
      if (!quoted && c == '[' && i > start && closingBracket(text, i) != std::string_view::npos) {
        break;
      }
      // Works inside quotes as well. A backslash before any other character is kept as typed, so
      // the one in a\b survives.
      if (c == '\\' && i + 1 < text.size() && isEscapable(text[i + 1])) {
        literal();
        word.text.push_back(text[i + 1]);
        word.lastPlain = false;
        i += 2;
        continue;
      }
      if (c == '"') {
        literal();
        quoted = !quoted;
        ++i;
        continue;
      }
      if (quoted) literal();
      word.text.push_back(c);
      word.lastPlain = !quoted;
      ++i;
    }
    // No quote or escape was met, so the whole word counts as plain.
    if (allPlain) word.plainStart = word.text.size();
    word.typed = std::string(text.substr(start, i - start));
    return word;
  }

  // Whether the word begins with the operator `prefix`, typed plain.
  static bool begins(const std::string& text, size_t plain, std::string_view prefix) {
    // Only the text is folded, so prefixes must be passed in lower case. Requiring the whole
    // prefix to be plain keeps "ext:"pdf, with its operator in quotes, a word of the name.
    return plain >= prefix.size() && folded(text.substr(0, prefix.size())) == prefix;
  }

  void read(const std::string& term, std::string reading) {
    query_.readings.push_back({term, std::move(reading)});
  }

  // Tries the operators in a fixed order and takes the first that fits; what is left becomes a
  // word of the name. `text` must not be empty and `plain` counts its plain first characters. Both
  // differ from the fields in `raw` once a file: or folder: has been cut off, so only `typed` and
  // `lastPlain` may be read from `raw`.
  std::optional<std::string> classify(const RawWord& raw, const std::string& text, size_t plain) {
    const std::string& typed = raw.typed;
    std::string value;
    // Returns true just so that it can follow begins() in a condition; `value` is set only when
    // the prefix is there.
    auto after = [&](std::string_view prefix) {
      value = text.substr(prefix.size());
      return true;
    };
    // Has to come before the general "!" case below, which would turn !content:paid into a negated
    // word of the name.
    if (begins(text, plain, "!content:") && after("!content:")) {
      return contentValue(typed, value, plain < text.size(), true);
    }
    if (begins(text, plain, "content:") && after("content:")) {
      return contentValue(typed, value, plain < text.size(), false);
    }
    if (begins(text, plain, "ext:") && after("ext:")) return extensions(typed, value);
    for (auto [prefix, files] : {std::pair{"file:", true}, std::pair{"folder:", false}}) {
      std::string_view p = prefix;
      if (!begins(text, plain, p)) continue;
      (files ? query_.filesOnly : query_.foldersOnly) = true;
      // The flags last for the whole query, so file:a folder:b is refused just like file:folder:a.
      if (query_.filesOnly && query_.foldersOnly) {
        return std::string("file: and folder: together leave nothing to find: use one of them");
      }
      read(std::string(p), files ? "files only" : "folders only");
      // The rest is read as a word of its own, so folder:^a keeps its anchor. For folder:"my
      // photos" the plain count falls from 7 to 0, and the rest cannot be taken for an operator.
      // `lastPlain` carries over because the end of the word is the same.
      RawWord rest = raw;
      rest.typed = text.substr(p.size());
      if (rest.typed.empty()) return std::nullopt;
      return classify(rest, rest.typed, plain - p.size());
    }
    if (begins(text, plain, "in:") && after("in:")) {
      if (value.empty()) return std::string("in: needs a folder after it (in:~/Documents)");
      query_.inFolders.push_back(value);
      read(typed, "only inside the folder " + value);
      return std::nullopt;
    }
    if (begins(text, plain, "depth:") && after("depth:")) {
      unsigned depth = 0;
      auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), depth);
      // The number must use up the whole value: 2x stops early, -1 is not read for an unsigned
      // type, and a number too large sets the error.
      if (value.empty() || error != std::errc() || end != value.data() + value.size()) {
        return "Cannot read \"" + typed + "\": depth: takes a whole number (depth:2)";
      }
      // A later depth: replaces an earlier one, unlike the terms that are gathered in lists.
      query_.depth = depth;
      read(typed, "at most " + value + " folders deep below the folders searched");
      return std::nullopt;
    }
    for (auto [prefix, field] :
         {std::pair{"dm:", TimeField::modified}, std::pair{"modified:", TimeField::modified},
          std::pair{"dc:", TimeField::created}, std::pair{"created:", TimeField::created}}) {
      std::string_view p = prefix;
      if (!begins(text, plain, p)) continue;
      auto span = readTimeValue(text.substr(p.size()), now_);
      if (auto* error = std::get_if<std::string>(&span)) {
        return "Cannot read \"" + typed + "\": " + *error;
      }
      query_.times.push_back({field, std::get<TimeSpan>(span)});
      read(typed, std::string(field == TimeField::modified ? "modified " : "created ") +
                      spanText(std::get<TimeSpan>(span)));
      return std::nullopt;
    }
    if (begins(text, plain, "size:") && after("size:")) {
      auto span = readSizeValue(value);
      if (auto* error = std::get_if<std::string>(&span)) {
        return "Cannot read \"" + typed + "\": " + *error;
      }
      query_.sizes.push_back(std::get<SizeSpan>(span));
      read(typed, "files of " + sizeText(std::get<SizeSpan>(span)));
      return std::nullopt;
    }
    // Must be tested before the "!" case, which would make it a negated word "/".
    if (plain >= 2 && text == "!/") {
      query_.filesOnly = true;
      read(typed, "files only");
      return std::nullopt;
    }
    // A "!" on its own has nothing to negate and goes on to be an ordinary word.
    if (plain >= 1 && text.size() > 1 && text[0] == '!') return negated(raw, text, plain);
    if (plain >= 1 && text.size() > 1 && text[0] == '\'') {
      QueryWord word = queryWord(text.substr(1));
      word.literal = true;
      return nameWord(typed, std::move(word), "literal text, matched as written");
    }
    if (plain >= 1 && (text[0] == '#' || text[0] == '@')) {
      return label(typed, text.substr(1), text[0] == '#');
    }
    bool atStart = plain >= 1 && text.size() > 1 && text[0] == '^';
    // The "$" counts only if typed plain, even after a quoted part: "a b"$ is anchored at the end,
    // "a b$" is not.
    bool atEnd = raw.lastPlain && text.size() > 1 && text.back() == '$';
    if (atStart || atEnd) {
      std::string core = text.substr(atStart ? 1 : 0);
      if (atEnd) core.pop_back();
      // For ^report$ the core is report with both anchors set. For ^$ nothing is left, and the
      // word is then taken as ordinary text.
      if (!core.empty()) {
        QueryWord word = queryWord(core);
        word.literal = true;
        word.atStart = atStart;
        word.atEnd = atEnd;
        // Worked out before the call, because the word is moved there and the order in which
        // arguments are evaluated is not fixed.
        std::string where = word.pathWord ? "the path" : "the name";
        return nameWord(typed, std::move(word),
                        atStart && atEnd ? where + " is exactly this"
                        : atStart        ? where + " starts with this"
                                         : where + " ends with this");
      }
    }
    // Comes after the anchors, so .pdf$ is an anchored word and not an extension.
    if (isExtension(text, plain)) {
      query_.extensions.push_back(folded(text));
      read(typed, "the name ends with " + folded(text));
      return std::nullopt;
    }
    QueryWord word = queryWord(text);
    std::string reading = word.pathWord ? "matched anywhere in the path"
                                        : "matched in the name, or in a folder above it";
    return nameWord(typed, std::move(word),
                    (query_.names.fuzzy ? "fuzzy text, " : "text, ") + reading);
  }

  // Accepts .pdf and .tar.gz, but not a lone dot, a name beginning with two dots, or a path such
  // as ./a. An escaped first dot has no plain start and is refused too.
  static bool isExtension(const std::string& text, size_t plain) {
    return plain >= 1 && text.size() > 1 && text[0] == '.' && text[1] != '.' &&
           text.find('/') == std::string::npos;
  }

  std::optional<std::string> nameWord(const std::string& typed, QueryWord word,
                                      std::string reading) {
    read(typed, std::move(reading));
    query_.names.words.push_back(std::move(word));
    return std::nullopt;
  }

  // Reads what follows the "!", with the plain count one lower to match. A "!" before the
  // operators listed here is an error instead of a search for a name holding, say, size:. content:
  // is missing from the list because classify() has already dealt with !content:.
  std::optional<std::string> negated(const RawWord& raw, const std::string& text, size_t plain) {
    std::string rest = text.substr(1);
    if (isExtension(rest, plain - 1)) {
      query_.leftOutExtensions.push_back(folded(rest));
      read(raw.typed, "leaves out names ending with " + folded(rest));
      return std::nullopt;
    }
    for (std::string_view prefix : {"ext:", "file:", "folder:", "in:", "depth:", "dm:",
                                    "modified:", "dc:", "created:", "size:", "#", "@"}) {
      if (begins(rest, plain - 1, prefix)) {
        return "Cannot leave out \"" + rest + "\" with !: ask for what the files should be instead";
      }
    }
    QueryWord word = queryWord(rest);
    word.negated = true;
    word.literal = true;
    std::string reading = word.pathWord ? "leaves out paths holding it"
                                        : "leaves out names holding it";
    return nameWord(raw.typed, std::move(word), std::move(reading));
  }

  // Splits at ";" or "," and takes each piece with or without its dot: .PDF;jpg adds .pdf and
  // .jpg. Empty pieces are dropped, and the list length from before shows whether anything was
  // added, as earlier terms may have filled it.
  std::optional<std::string> extensions(const std::string& typed, const std::string& value) {
    size_t before = query_.extensions.size();
    size_t start = 0;
    while (start <= value.size()) {
      size_t end = value.find_first_of(";,", start);
      if (end == std::string::npos) end = value.size();
      std::string piece = folded(value.substr(start, end - start));
      if (!piece.empty() && piece[0] == '.') piece.erase(0, 1);
      if (!piece.empty()) query_.extensions.push_back("." + piece);
      // When no separator is left, end is the size of the value, so start goes one past it and the
      // loop stops.
      start = end + 1;
    }
    if (query_.extensions.size() == before) {
      return "Cannot read \"" + typed + "\": ext: needs extensions after it (ext:pdf;jpg)";
    }
    read(typed, "the name ends with one of these extensions");
    return std::nullopt;
  }

  // The alternatives in one term are split at "|", so #a|b adds one term with two entries, whereas
  // #a #b adds two terms. Empty pieces are dropped, and a term with none left is an error.
  std::optional<std::string> label(const std::string& typed, const std::string& value,
                                   bool tag) {
    const char* what = tag ? "tag" : "author";
    LabelTerm term;
    size_t start = 0;
    while (start <= value.size()) {
      size_t end = value.find('|', start);
      if (end == std::string::npos) end = value.size();
      std::string piece = folded(value.substr(start, end - start));
      if (!piece.empty()) term.anyOf.push_back(piece);
      start = end + 1;
    }
    if (term.anyOf.empty()) {
      return "\"" + typed + "\" names no " + what + ": write one after the " +
             (tag ? "# (#work), or \\# for the character itself"
                  : "@ (@ana), or \\@ for the character itself");
    }
    (tag ? query_.tags : query_.authors).push_back(std::move(term));
    read(typed, std::string("a file with ") + (tag ? "a tag" : "an author") +
                    " containing it, in any case");
    return std::nullopt;
  }

  // The value stays one piece: unlike in brackets, a "|" does not split it. It is a phrase only if
  // part of the word was quoted or escaped and it holds a space, as in content:"two words".
  std::optional<std::string> contentValue(const std::string& typed, const std::string& value,
                                          bool quoted, bool negated) {
    if (value.empty()) {
      return "Cannot read \"" + typed + "\": content: needs words after it (content:paid)";
    }
    ContentClause clause;
    clause.negated = negated;
    clause.phrase = quoted && value.find(' ') != std::string::npos;
    clause.anyOf.push_back(folded(value));
    query_.content.push_back(std::move(clause));
    read(typed, negated ? "files without this text inside" : "files with this text inside");
    return std::nullopt;
  }

  // [words]: each word inside the file, in any order; "a phrase", a|b, !word.
  std::optional<std::string> bracket(std::string_view text) {
    // `text` comes with its brackets, which are cut off here; run() passes at least "[]", so the
    // length cannot go below zero.
    std::string_view inside = text.substr(1, text.size() - 2);
    size_t i = 0;
    bool any = false;
    while (i < inside.size()) {
      while (i < inside.size() && isSpace(inside[i])) ++i;
      if (i >= inside.size()) break;
      RawWord word = readWord(inside, i);
      if (word.text.empty()) continue;
      ContentClause clause;
      std::string body = word.text;
      // Only a "!" typed plain negates; \! or a quoted one is looked for as a character.
      if (word.plainStart >= 1 && body[0] == '!') {
        clause.negated = true;
        body.erase(0, 1);
      }
      clause.phrase = word.plainStart < word.text.size() && body.find(' ') != std::string::npos;
      size_t start = 0;
      while (start <= body.size()) {
        // A phrase is kept whole, with any "|" in it as text; otherwise a|b gives two alternatives
        // in one clause.
        size_t end = clause.phrase ? std::string::npos : body.find('|', start);
        if (end == std::string::npos) end = body.size();
        std::string piece = folded(body.substr(start, end - start));
        if (!piece.empty()) clause.anyOf.push_back(piece);
        start = end + 1;
      }
      // A lone "!" or "|" leaves no alternatives and adds no clause, and does not count as a word
      // when the bracket is checked below.
      if (clause.anyOf.empty()) continue;
      query_.content.push_back(std::move(clause));
      any = true;
    }
    if (!any) return quoted(text) + " holds no words to look for inside files";
    read(std::string(text), "words inside the files");
    return std::nullopt;
  }

  int64_t now_;
  ParsedQuery query_;
};

}  // namespace

// A new kind of term in ParsedQuery has to be added here, or a query made of it alone is refused
// as empty. The readings are left out, as they only explain the other fields.
bool ParsedQuery::empty() const {
  return names.words.empty() && extensions.empty() && leftOutExtensions.empty() && !filesOnly &&
         !foldersOnly && inFolders.empty() && !depth && times.empty() && sizes.empty() &&
         tags.empty() && authors.empty() && content.empty();
}

// A new kind of term that narrows the search belongs in this test too.
bool ParsedQuery::onlyTimesOrSizes() const {
  return (!times.empty() || !sizes.empty()) && names.words.empty() && extensions.empty() &&
         leftOutExtensions.empty() && inFolders.empty() && !depth && tags.empty() &&
         authors.empty() && content.empty();
}

std::variant<ParsedQuery, std::string> parseSearchQuery(std::string_view text, bool fuzzy,
                                                        int64_t now) {
  return Parser(fuzzy, now).run(text);
}

}  // namespace vantle::app
