// Searching the live index: every entry of the chosen scopes checked against the query and the
// filters, the best hits kept, on several threads.
//
// Most names are ruled out by their character mask alone; the rest go through the matcher. Each
// thread keeps its own best `limit` hits, and the lists are merged at the end, so the cost of a
// search is one pass over the masks plus work in proportion to the names that could match.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/index/index_store.hpp"
#include "app/query/matcher.hpp"

namespace vantle::app {

struct SearchFilters {
  // Keep names with this ending (ASCII case ignored). A final "/" asks for folders, so "/" alone
  // keeps only folders and ".app/" only folders whose names end in ".app".
  std::optional<std::string> suffix;
  bool dirsOnly = false;
  // Keep only paths inside these folders (absolute); empty keeps everything.
  std::vector<std::string> folders;
  // Search only these scopes; empty searches the store's default ones (the folders and drives
  // that are on).
  std::vector<size_t> scopes;
};

struct SearchHit {
  std::string path;
  bool isDir = false;
  int64_t score = 0;
  int64_t quality = 0;
};

struct SearchOutcome {
  std::vector<SearchHit> hits;  // best first
  int64_t matched = 0;          // every hit, not only those kept
};

SearchOutcome searchIndex(const IndexStore& store, const Query& query, const SearchFilters& filters,
                          size_t limit, unsigned threads);

}  // namespace vantle::app
