// What a content term of a query looks for, as the index and a direct read of a file both judge
// it. A term of 5 characters or more matches the start of a word (invoice finds invoices); a
// shorter one the whole word or its plural (cat finds cat and cats, never category; city finds
// cities). A term that holds several words (e-mail, a quoted phrase) is a phrase: its words side
// by side, each as written. There is no stemming and no typo tolerance; case never counts.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "app/query/query_parser.hpp"

namespace vantle::app::content {

constexpr size_t kShortestWordStart = 5;

struct TermForm {
  // Folded whole words; one for a plain term.
  std::vector<std::string> words;
  // A single word that matches the start of a word rather than the whole word or its plural.
  bool wordStart = false;
  // For a single short word: the whole words it matches (itself and its plurals).
  std::vector<std::string> wholeForms;

  bool phrase() const { return words.size() > 1; }
};

// The form of one alternative of a clause; no words when the term holds no letter or digit.
TermForm termForm(std::string_view term, bool phrase);

// The whole words that a short word matches: itself and its plurals.
std::vector<std::string> pluralForms(const std::string& word);

// Whether the indexed word `word` (folded) is matched by the single word of `form`.
bool wordMatches(const TermForm& form, std::string_view word);

// Whether the clauses of a query can be looked for: each alternative holds a word. The error
// otherwise names the term.
std::string unsearchableClause(const std::vector<ContentClause>& clauses);

}  // namespace vantle::app::content
