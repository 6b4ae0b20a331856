// The content index on disk: a Xapian database with one document per file.
//
// A document holds the words of the file's text, title and keywords with their positions (for
// phrases), and boolean terms: the file's path (kPathPrefix, the path itself, or a hash of it
// for a path too long to be a term), its folder (kFolderPrefix, so that a folder that goes takes
// its files along), its state (read, skipped, failed: so that a file that could not be read is
// remembered and not read again until it changes) and its authors (kAuthorPrefix, folded). Its
// values are the modification time and size it was read at; its data the path and the reason
// it was skipped or failed. Terms of the text are folded words, which never start with an
// upper-case ASCII letter, so they never meet the prefixes.
#pragma once

#include <xapian.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/content/readers/document_reader.hpp"

namespace vantle::app::content {

inline constexpr std::string_view kPathPrefix = "Q";
inline constexpr std::string_view kFolderPrefix = "XP";
inline constexpr std::string_view kAuthorPrefix = "A";
inline constexpr std::string_view kReadStateTerm = "XSr";
inline constexpr std::string_view kSkippedStateTerm = "XSs";
inline constexpr std::string_view kFailedStateTerm = "XSf";
enum ContentValue : Xapian::valueno { kModifiedValue = 0, kSizeValue = 1, kStateValue = 2 };

// What the index knows of a file it holds.
struct StoredFile {
  ReadStatus status = ReadStatus::read;
  int64_t modified = 0;  // seconds since 1970
  uint64_t size = 0;
  std::string reason;
};

// The unique term of a path.
std::string pathTerm(std::string_view path);
// The term of the folder holding `path`, or nothing for a folder too long to be a term.
std::optional<std::string> folderTerm(std::string_view folder);

// The document for a file read (or skipped, or failed) at `modified` and `size`.
Xapian::Document contentDocument(std::string_view path, int64_t modified, uint64_t size,
                                 const ReadOutcome& outcome);

// What a document says of its file (from its values and data, never its terms); nothing for one
// that is not a file's.
std::optional<StoredFile> storedFile(const Xapian::Document& document);
// The path a document is the file of.
std::string documentPath(const Xapian::Document& document);

// Removes the file at `path`, or every file below it when it is a folder.
void removeContent(Xapian::WritableDatabase& database, std::string_view path);

struct ContentCounts {
  uint64_t read = 0;
  uint64_t skipped = 0;
  uint64_t failed = 0;
};
ContentCounts contentCounts(const Xapian::Database& database);

// What the index holds for `path`, if anything.
std::optional<StoredFile> findStoredFile(const Xapian::Database& database, std::string_view path);

}  // namespace vantle::app::content
