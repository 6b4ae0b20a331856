/*
 * Splits a query term into folded words and settles once, in its form, how it is compared, so that
 * testing a word against it takes only string comparisons.
 */
#include "app/content/content_terms.hpp"

#include "app/content/content_words.hpp"

namespace vantle::app::content {

TermForm termForm(std::string_view term, bool phrase) {
  TermForm form;
  form.words = wholeWords(term);
  // A word with steps inside it (CamelCase, letters and digits) is looked for as the whole
  // word, which the index holds as it is too.
  form.wordStart = !phrase && form.words.size() == 1 &&
                   characterCount(form.words.front()) >= kShortestWordStart;
  if (!phrase && form.words.size() == 1 && !form.wordStart) {
    form.wholeForms = pluralForms(form.words.front());
  }
  return form;
}

std::vector<std::string> pluralForms(const std::string& word) {
  std::vector<std::string> forms{word, word + "s", word + "es"};
  // The plain endings stay in the list too: city gives city, citys, cityes and cities. The length
  // check keeps a lone y from giving ies.
  if (word.size() > 1 && word.back() == 'y') forms.push_back(word.substr(0, word.size() - 1) + "ies");
  return forms;
}

bool wordMatches(const TermForm& form, std::string_view word) {
  if (form.wordStart) return word.starts_with(form.words.front());
  // Tests the first word of a phrase only: a true result says nothing of the words that must
  // follow it.
  if (form.phrase()) return word == form.words.front();
  for (const std::string& whole : form.wholeForms) {
    if (word == whole) return true;
  }
  return false;
}

std::string unsearchableClause(const std::vector<ContentClause>& clauses) {
  for (const ContentClause& clause : clauses) {
    for (const std::string& term : clause.anyOf) {
      if (termForm(term, clause.phrase).words.empty()) {
        return "[" + term + "] holds no letter or digit to look for inside files";
      }
    }
  }
  return {};
}

}  // namespace vantle::app::content
