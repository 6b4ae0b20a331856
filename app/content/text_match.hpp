// A content query checked against one document's text, for the files a search reads itself
// rather than asking the index: the same rules as the index (content_terms), or in exact mode
// each term anywhere in the text, case ignored.
#pragma once

#include <string>
#include <vector>

#include "app/content/content_terms.hpp"
#include "app/content/readers/document_reader.hpp"

namespace vantle::app::content {

class TextMatcher {
 public:
  TextMatcher(const std::vector<ContentClause>& clauses, bool exact);

  // Whether the document's text, title and keywords hold every clause (a negated one: none of
  // its terms).
  bool matches(const DocumentText& document) const;

 private:
  struct Alternative {
    TermForm form;
    std::string foldedTerm;  // exact mode
  };
  struct Clause {
    std::vector<Alternative> anyOf;
    bool negated = false;
  };
  std::vector<Clause> clauses_;
  bool exact_;
};

}  // namespace vantle::app::content
