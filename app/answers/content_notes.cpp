/*
 * Turns figures that a search has already gathered into remarks for its status line; nothing here
 * opens a file or asks the index. Both functions give an empty string when there is nothing to
 * tell, so their results can be appended untested.
 */
#include "app/answers/content_notes.hpp"

#include "app/answers/answers.hpp"

namespace vantle::app {

std::string readingNotes(const ReadingReport& report) {
  auto count = [](size_t n) { return groupedNumber(static_cast<int64_t>(n)); };
  std::string notes;
  if (report.onSlowDrives > 0) {
    notes.append(" (")
        .append(count(report.onSlowDrives))
        .append(report.onSlowDrives == 1 ? " file" : " files")
        .append(" on slow drives not read: --read-all reads them)");
  }
  // With 1,200 found and 500 as the most read: " (only the first 500 of the 1,200 files found were
  // read". Equal numbers add nothing.
  if (report.found > static_cast<int64_t>(report.mostRead)) {
    notes.append(" (only the first ")
        .append(count(report.mostRead))
        .append(" of the ")
        .append(groupedNumber(report.found))
        .append(" files found were read");
    if (!report.readAll) {
      notes.append(": --read-all reads up to ").append(count(report.mostWithReadAll));
    }
    notes.append(")");
  }
  if (report.outOfTime) notes.append(" (reading stopped after a minute)");
  return notes;
}

std::string contentIndexNote(const std::optional<content::ContentStatus>& status) {
  // No status counts as still reading, and so does a sync with nothing waiting; both give the note
  // without a number.
  if (status && !status->syncing && status->waiting == 0) return {};
  std::string note = " (the content index is still reading files";
  if (status && status->waiting > 0) {
    note.append(": ").append(groupedNumber(static_cast<int64_t>(status->waiting))).append(" to go");
  }
  return note.append(")");
}

}  // namespace vantle::app
