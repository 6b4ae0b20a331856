// What the content index learns from one file: its text, and the title, authors and keywords
// that the document itself carries. The readers run in the sandboxed extractor process: they get
// a descriptor already opened for reading, never open the file by name, write nothing, start no
// process and use no network. Whatever a file holds is hostile input: a reader bounds what it
// unpacks and what it keeps, and ends in a skip or a failure, never a crash.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vantle::app::content {

struct DocumentText {
  // UTF-8; words separated by white space or punctuation, in the document's reading order.
  std::string text;
  std::string title;
  std::vector<std::string> authors;
  std::vector<std::string> keywords;
};

enum class ReadStatus : uint8_t {
  read,     // the document's text and metadata (either may be empty)
  skipped,  // a kind of file the index leaves out: a binary, media, an archive, too big
  failed,   // a kind it reads, but this file could not be read (damaged, over a limit)
};

struct ReadOutcome {
  ReadStatus status = ReadStatus::failed;
  // Why it was skipped or failed, for `vantle explain`: "a binary file", "over 256 MB", ...
  // (every text is in read_reasons.hpp); empty when read.
  std::string reason;
  DocumentText document;
};

struct ReadLimits {
  // Files bigger than this are skipped unread.
  uint64_t maxFileBytes = 256'000'000;
  // The text kept of one document; the rest is dropped (the document still counts as read).
  uint64_t maxTextBytes = 8u << 20;
  // What a reader may unpack of one document in all (zip members, inflated streams).
  uint64_t maxUnpackedBytes = 256u << 20;
  // The members a zip (an office document, an EPUB) may list; one with more fails unread.
  uint64_t maxMembers = 10000;
};

// Reads the file open on `fd` (positioned anywhere; readers use pread or map it). `name` is the
// file's name, whose extension helps tell its kind.
ReadOutcome readDocument(int fd, std::string_view name, const ReadLimits& limits);

}  // namespace vantle::app::content
