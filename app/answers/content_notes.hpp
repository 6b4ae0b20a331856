// What a search inside files adds to its status: the files it did not read, and an index that is
// still taking files in. Each note is a sentence in parentheses with a space before it, so that
// the notes follow the status line and each other.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "app/content/content_indexer.hpp"

namespace vantle::app {

// How the reading of the files that the rest of the query found went.
struct ReadingReport {
  size_t onSlowDrives = 0;  // left unread on drives that read slowly
  int64_t found = 0;        // the files the rest of the query found
  size_t mostRead = 0;      // of which at most this many were read
  size_t mostWithReadAll = 0;
  bool readAll = false;
  bool outOfTime = false;
};

std::string readingNotes(const ReadingReport& report);

// The note for a search with terms for the text when the content index has not taken in every
// file yet (or has said nothing yet), with the number it still has to read when it knows.
std::string contentIndexNote(const std::optional<content::ContentStatus>& status);

}  // namespace vantle::app
