// The files a query's other terms found, read one by one for its content terms: what reaches the
// files the content index leaves out (hidden folders, files changed a moment ago) and what exact
// mode needs, since it matches a term anywhere in the text. Reading runs on a few threads, each
// with a reader of its own (the sandboxed extractor), keeps to the files of fast drives unless
// told otherwise, and stops when its time is up.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "app/content/readers/document_reader.hpp"
#include "app/content/text_match.hpp"

namespace vantle::app::content {

struct DirectReadOptions {
  // Each thread's reader: `thread` is 0 to threads - 1, and no two calls share a thread number
  // at once.
  std::function<ReadOutcome(unsigned thread, const std::string& path)> reader;
  unsigned threads = 4;
  double seconds = 60;
  bool readSlowDrives = false;
  // Whether a path lies on a fast drive; platform::onFastDrive when empty.
  std::function<bool(const std::string& path)> fastDrive;
};

struct DirectReadOutcome {
  // The paths whose text matched, in the order they were given.
  std::vector<std::string> matched;
  size_t read = 0;
  size_t onSlowDrives = 0;  // left unread
  bool outOfTime = false;   // some were left unread when the time ran out
};

DirectReadOutcome readDirectly(const std::vector<std::string>& paths, const TextMatcher& matcher,
                               const DirectReadOptions& options);

}  // namespace vantle::app::content
