// The change journal: for each path that changed while the app was closed, every kind of change
// that happened to it, gathered by catch-up for the app to apply when it starts.
//
// The file "change-journal" in the cache folder is the header as one line of JSON, a newline,
// then one record per path: the flags in decimal, a tab, the path's bytes, a NUL. Paths are kept
// byte for byte, also where they are not UTF-8: a Linux file name may hold any byte but "/" and
// NUL, and a changed name would send the app after a file that does not exist.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "link/path_flags.hpp"

namespace vantle::link {

struct JournalHeader {
  uint64_t start = 0;  // event ID from which the journal holds changes
  uint64_t end = 0;    // last event ID taken in; the next replay starts after it
  std::string system;
  std::string fseventsUUID;
  bool lost = false;   // the history was not followed whole: the app must walk
  double lastRun = 0;  // seconds since 2001-01-01 00:00 UTC
  bool operator==(const JournalHeader&) const = default;
};

struct ChangeJournal {
  JournalHeader header;
  PathFlags changes;
};

inline constexpr size_t kMaxJournalPaths = 2'000'000;
// Seconds between 1970-01-01 and 2001-01-01, the epoch of `lastRun`.
inline constexpr double kReferenceDateOffset = 978307200;

// The header's line, without its newline, and back.
std::string encodeHeader(const JournalHeader& header);
std::optional<JournalHeader> decodeHeader(std::string_view line);

// The whole file's bytes, and back. Decoding fails only when there is no newline or the header
// does not decode; a damaged tail of records leaves the records before it.
std::string encodeJournal(const ChangeJournal& journal);
std::optional<ChangeJournal> decodeJournal(std::string_view bytes);

// "change-journal" in `folder`.
std::string journalPath(const std::string& folder);
// The header alone, read in small chunks up to the first newline; none without a readable one.
// Both readers take only a regular file, opened without blocking: anything else in the journal's
// place (a FIFO, a device) reads as no journal.
std::optional<JournalHeader> readJournalHeader(const std::string& folder);
std::optional<ChangeJournal> readJournal(const std::string& folder);
// The same two from an open journal file, from where `fd` stands to its end; `fd` stays open.
std::optional<JournalHeader> readJournalHeader(int fd);
std::optional<ChangeJournal> readJournal(int fd);
// Creates `folder` as needed and replaces the journal atomically. Throws std::runtime_error with
// the system's reason when the folder cannot be made or the file cannot be written.
void writeJournal(const std::string& folder, const ChangeJournal& journal);
// Removes the temporary files of journal writes in `folder` that were cut short, each as large
// as a journal. Only for the one who may write the journal: call it holding catch-up.lock.
void removeUnfinishedJournals(const std::string& folder);

}  // namespace vantle::link
