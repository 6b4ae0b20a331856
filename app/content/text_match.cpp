/*
 * Decides whether a document satisfies a list of clauses: a plain clause needs at least one of its
 * alternatives present, a negated one needs none. The constructor prepares each term both as a
 * word form and as a folded string, and exact_ picks which of the two matches() uses. Either way
 * the hits from text, title and keywords gather in one table, and the clauses are judged only
 * after the last part.
 */
#include "app/content/text_match.hpp"

#include <algorithm>

#include "app/content/content_words.hpp"

namespace vantle::app::content {

TextMatcher::TextMatcher(const std::vector<ContentClause>& clauses, bool exact) : exact_(exact) {
  for (const ContentClause& clause : clauses) {
    Clause made;
    made.negated = clause.negated;
    for (const std::string& term : clause.anyOf) {
      made.anyOf.push_back({termForm(term, clause.phrase), foldedText(term)});
    }
    clauses_.push_back(std::move(made));
  }
}

bool TextMatcher::matches(const DocumentText& document) const {
  // Which alternative of which clause the document holds, indexed as clauses_ flattened.
  std::vector<std::vector<bool>> found;
  for (const Clause& clause : clauses_) found.emplace_back(clause.anyOf.size(), false);
  std::vector<const std::string*> parts{&document.text, &document.title};
  for (const std::string& keyword : document.keywords) parts.push_back(&keyword);

  if (exact_) {
    for (const std::string* part : parts) {
      std::string folded = foldedText(*part);
      for (size_t c = 0; c < clauses_.size(); ++c) {
        for (size_t a = 0; a < clauses_[c].anyOf.size(); ++a) {
          const std::string& term = clauses_[c].anyOf[a].foldedTerm;
          // An empty term would be found in any string, so it counts as absent.
          if (!term.empty() && folded.find(term) != std::string::npos) found[c][a] = true;
        }
      }
    }
  } else {
    // The longest phrase sets how many whole words to keep behind the current one.
    size_t longest = 1;
    for (const Clause& clause : clauses_) {
      for (const Alternative& alternative : clause.anyOf) {
        longest = std::max(longest, alternative.form.words.size());
      }
    }
    std::vector<std::string> recent;
    for (const std::string* part : parts) {
      // Parts never run into each other: a phrase lies within one.
      recent.clear();
      forEachWord(*part, 0, [&](std::string_view word, uint32_t, bool whole) {
        if (whole) {
          // longest is at least 1, so there is always a word to drop here.
          if (recent.size() == longest) recent.erase(recent.begin());
          recent.emplace_back(word);
        }
        for (size_t c = 0; c < clauses_.size(); ++c) {
          for (size_t a = 0; a < clauses_[c].anyOf.size(); ++a) {
            if (found[c][a]) continue;
            const TermForm& form = clauses_[c].anyOf[a].form;
            if (form.words.empty()) continue;
            if (!form.phrase()) {
              found[c][a] = wordMatches(form, word);
            } else if (whole && recent.size() >= form.words.size()) {
              // The phrase must end at the current word: with four words kept, a two-word phrase
              // is compared with the last two.
              found[c][a] = std::equal(form.words.begin(), form.words.end(),
                                       recent.end() - static_cast<long>(form.words.size()));
            }
          }
        }
      });
    }
  }
  for (size_t c = 0; c < clauses_.size(); ++c) {
    bool any = std::find(found[c].begin(), found[c].end(), true) != found[c].end();
    // A clause without alternatives has no hit, so it fails when plain and passes when negated.
    if (any == clauses_[c].negated) return false;
  }
  return true;
}

}  // namespace vantle::app::content
