// Searching the live index: every entry of the chosen scopes checked against the query and the
// filters, the best hits kept, on several threads.
//
// The answer is the same as checking every entry with matchEntry and the filters and sorting all
// the hits (by score, then path length, then path); the count of matches counts every hit. What
// makes it fast: most names are ruled out by their two character masks alone, and most runs of
// sixteen slots by their masks joined for a word with a letter few names hold (mask_pass); a
// name the masks let through is asked whether it holds each word (word_finder), which for most
// it does not, and that settles it, so the fuzzy count, which takes in scattered letters,
// costs no more than a read of each such name (a batch's names are asked first, in a loop of
// their own with nothing else in it, and only those that hold a word go on); folders are asked
// about a word only for an entry whose name holds another (folder_marks); and only an entry whose
// score could still make the list (scoreCeiling) is ranked by the matcher. The slots are shared out
// batch by batch among kept threads (search_workers), each with its own best `limit` hits, merged
// at the end (best_hits), unless the masks leave so few runs that one thread is done before
// others would wake. A search kept to folders goes through the entries below those folders
// only, level by level, and below one folder with many subfolders the threads share them out.
// What is left is mostly reading, for each name the masks let through, its entry and its bytes:
// two cache misses.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "app/index/index_store.hpp"
#include "app/query/matcher.hpp"
#include "app/query/query_parser.hpp"

namespace vantle::app {

struct SearchFilters {
  // Keep names with this ending (ASCII case ignored). A final "/" asks for folders, so "/" alone
  // keeps only folders and ".app/" only folders whose names end in ".app".
  std::optional<std::string> suffix;
  bool dirsOnly = false;
  bool filesOnly = false;
  // Keep names ending with one extension of each group (lower case, dot included), and none
  // ending with one of the left-out ones.
  std::vector<std::vector<std::string>> extensions;
  std::vector<std::string> leftOutExtensions;
  // Keep only paths inside these folders (absolute); empty keeps everything.
  std::vector<std::string> folders;
  // At most this many levels below each folder (its own entries are 1), or below the top of the
  // scope when no folders are given.
  std::optional<unsigned> maxDepth;
  // Every one must hold: times and sizes from the index (an entry whose facts are unknown never
  // passes; sizes keep to files), and the tags and authors of its labels.
  std::vector<TimeTerm> times;
  std::vector<SizeSpan> sizes;
  std::vector<LabelTerm> tags;
  std::vector<LabelTerm> authors;
  // Leave out what lies inside a hidden folder below the top of its scope.
  bool leaveOutHidden = false;
  // Search only these scopes; empty searches the store's default ones (the folders and drives
  // that are on).
  std::vector<size_t> scopes;
  // When set, only these entries can be hits: for each scope (by its number) the entries that
  // something else found, the content index say, each with a score that is added to its own.
  const std::vector<std::vector<std::pair<EntryId, int64_t>>>* candidates = nullptr;
  // For each of `authors`, by scope, the entries whose documents name such an author (the
  // content index read them): they pass that term whatever their labels say.
  const std::vector<std::vector<std::unordered_set<EntryId>>>* documentAuthors = nullptr;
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
