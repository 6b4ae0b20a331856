// A query's content clauses as a Xapian query over the content index: each clause one of its
// terms (a negated one none), every clause at once.
#pragma once

#include <xapian.h>

#include <vector>

#include "app/query/query_parser.hpp"

namespace vantle::app::content {

// Words matching the start of a term past this many are left out, the rarest first: a term of
// five letters matches at most this many different words.
constexpr unsigned kMostExpandedWords = 5000;

// The query for `clauses`. With only negated clauses it is every document without their terms.
Xapian::Query contentQuery(const std::vector<ContentClause>& clauses);

}  // namespace vantle::app::content
