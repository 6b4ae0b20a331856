/*
 * Builds one Xapian query from the parsed clauses. contentQuery has alternativeQuery turn each
 * term into a phrase, a wildcard or an OR of whole forms, and joins a clause's terms with OR.
 * Plain clauses are then joined with AND, and negated ones taken away with AND_NOT.
 */
#include "app/content/content_query.hpp"

#include "app/content/content_database.hpp"
#include "app/content/content_terms.hpp"

namespace vantle::app::content {
namespace {

Xapian::Query alternativeQuery(const TermForm& form) {
  if (form.phrase()) {
    // A window as long as the phrase means its words must stand next to each other, in order.
    return Xapian::Query(Xapian::Query::OP_PHRASE, form.words.begin(), form.words.end(),
                         static_cast<Xapian::termcount>(form.words.size()));
  }
  if (form.wordStart) {
    return Xapian::Query(Xapian::Query::OP_WILDCARD, form.words.front(), kMostExpandedWords,
                         Xapian::Query::WILDCARD_LIMIT_MOST_FREQUENT);
  }
  return Xapian::Query(Xapian::Query::OP_OR, form.wholeForms.begin(), form.wholeForms.end());
}

}  // namespace

Xapian::Query contentQuery(const std::vector<ContentClause>& clauses) {
  std::vector<Xapian::Query> wanted;
  std::vector<Xapian::Query> unwanted;
  for (const ContentClause& clause : clauses) {
    std::vector<Xapian::Query> anyOf;
    for (const std::string& term : clause.anyOf) {
      TermForm form = termForm(term, clause.phrase);
      if (!form.words.empty()) anyOf.push_back(alternativeQuery(form));
    }
    // A clause whose terms hold no words makes an empty query, which matches nothing: plain, it
    // empties the whole result; negated, it excludes nothing.
    Xapian::Query either(Xapian::Query::OP_OR, anyOf.begin(), anyOf.end());
    (clause.negated ? unwanted : wanted).push_back(either);
  }
  // Without a term it must hold, a document is any whose text was read.
  Xapian::Query all = wanted.empty()
                          ? Xapian::Query(std::string(kReadStateTerm))
                          : Xapian::Query(Xapian::Query::OP_AND, wanted.begin(), wanted.end());
  if (unwanted.empty()) return all;
  return Xapian::Query(Xapian::Query::OP_AND_NOT, all,
                       Xapian::Query(Xapian::Query::OP_OR, unwanted.begin(), unwanted.end()));
}

}  // namespace vantle::app::content
