// A query as typed read into its parts: the words matched against names, and the operators that
// keep results to extensions, files or folders, folders, times, sizes, tags, authors and the text
// inside files.
//
// Words are split at white space; double quotes keep a space inside one ("two words",
// in:"~/My Files", #"client work"), and a backslash before # @ [ ] ! ^ ' . $ " or \ makes that
// character plain. Operators are known only at the start of a word and in any case:
//   .pdf          the name ends with .pdf (ext:pdf;jpg is .pdf or .jpg; !.pdf leaves them out)
//   file: folder: files or folders only, alone or before a word (folder:photos); !/ is file:
//   !word         names without the word; 'word the word as written, never scattered letters
//   ^start end$   the name starts or ends with it (a word with a / : the path)
//   in:FOLDER     only inside that folder (many in: terms add up); depth:N at most N deep
//   dm: dc:       modified or created in a time (see time_terms.hpp); size: (size_terms.hpp)
//   #tag @name    a tag or an author containing it (#a|b for either)
//   [words] content: !content:  the text inside files
// Anything else, "foo:bar" included, is a word of the name. A value that cannot be read is an
// error naming the term, never an empty answer.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/query/matcher.hpp"
#include "app/query/size_terms.hpp"
#include "app/query/time_terms.hpp"

namespace vantle::app {

enum class TimeField : uint8_t { modified, created };

struct TimeTerm {
  TimeField field = TimeField::modified;
  TimeSpan span;
};

// A tag or author term: one of the alternatives (lower case) is held by the file.
struct LabelTerm {
  std::vector<std::string> anyOf;
};

// One condition on the text inside a file: one of `anyOf` is there (as a phrase when `phrase`),
// or with `negated`, none is.
struct ContentClause {
  std::vector<std::string> anyOf;
  bool phrase = false;
  bool negated = false;
};

// What a term of the query means, for a person reading the search's explanation.
struct TermReading {
  std::string term;
  std::string reading;
};

struct ParsedQuery {
  Query names;
  // Names ending with one of these (lower case, with their dot); `leftOutExtensions` never.
  std::vector<std::string> extensions;
  std::vector<std::string> leftOutExtensions;
  bool filesOnly = false;
  bool foldersOnly = false;
  // The in: folders as typed, not yet made absolute.
  std::vector<std::string> inFolders;
  std::optional<unsigned> depth;
  std::vector<TimeTerm> times;
  std::vector<SizeSpan> sizes;
  std::vector<LabelTerm> tags;
  std::vector<LabelTerm> authors;
  std::vector<ContentClause> content;
  std::vector<TermReading> readings;

  // Whether the query says anything at all.
  bool empty() const;
  // Whether it has only times or sizes (and files or folders only), nothing that narrows it
  // otherwise.
  bool onlyTimesOrSizes() const;
};

// The query of `text`, reading its times at the moment `now` (seconds since 1970) in the local
// time zone, or the error text that names the term that could not be read.
std::variant<ParsedQuery, std::string> parseSearchQuery(std::string_view text, bool fuzzy,
                                                        int64_t now);

}  // namespace vantle::app
