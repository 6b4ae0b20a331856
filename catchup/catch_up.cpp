// `vantle catch-up`: one run of the job.
#include "catchup/catch_up.hpp"

#include <fcntl.h>
#include <sys/file.h>

#include <limits>

#include "catchup/replay.hpp"
#include "link/change_journal.hpp"
#include "link/transport.hpp"
#include "platform/clock.hpp"
#include "platform/event_history.hpp"
#include "platform/idle_time.hpp"
#include "platform/unique_fd.hpp"

namespace vantle::catchup {

CatchUpSources systemSources(platform::LogSink& log) {
  CatchUpSources sources;
  sources.appIsRunning = link::appIsRunning;
  sources.clock = platform::wallClockSeconds;
  sources.idleSeconds = platform::idleSeconds;
  sources.identity = currentIdentity;
  sources.cacheFolder = cacheDirectory();
  sources.historyFolder = platform::eventHistoryFolder();
  sources.log = &log;
  return sources;
}

bool isDue(bool now, double elapsed, const std::function<double()>& idleSeconds) {
  // A last run after now means the clock was set back since: waiting for that date could mean
  // no run for months, so the run is due now, and its new date is the corrected clock's. Up to a
  // minute ahead is only the clocks disagreeing (a file's time stamp against the clock read just
  // after it, a small correction): that last run was just now.
  if (now || elapsed < -kClockDisagreementSeconds || elapsed >= kDueSecondsWhateverTheIdleTime) {
    return true;
  }
  return elapsed >= kLeastSecondsBetweenRuns && idleSeconds() >= kIdleSecondsThatMakeARunDue;
}

CatchUpEnd catchUpRun(bool now, const CatchUpSources& sources) {
  if (sources.appIsRunning()) return CatchUpEnd::appRunning;

  // The lock file is made in the cache folder but never the folder itself: without it the app
  // has saved nothing to catch up from. The lock is held until the descriptor closes.
  platform::UniqueFd lock(
      ::open((sources.cacheFolder + "/catch-up.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
  if (!lock) return CatchUpEnd::noLockFile;
  if (::flock(lock.get(), LOCK_EX | LOCK_NB) != 0) return CatchUpEnd::anotherRun;
  // No journal is being written while the lock is held: a temporary one is a run's that was
  // killed, and it is as large as the journal.
  link::removeUnfinishedJournals(sources.cacheFolder);

  // The last run: the journal's own record of it, else when the app last saved its state, else
  // never.
  double lastRun = -std::numeric_limits<double>::infinity();
  if (std::optional<JournalHeader> header = readJournalHeader(sources.cacheFolder)) {
    lastRun = header->lastRun + kReferenceDateOffset;
  } else if (std::optional<double> modified = indexStateModified(sources.cacheFolder)) {
    lastRun = *modified;
  }
  if (!isDue(now, sources.clock() - lastRun, sources.idleSeconds)) return CatchUpEnd::notDue;

  HistoryIdentity identity = sources.identity();
  std::optional<uint64_t> since = loadSavedSince(sources.cacheFolder, identity);
  if (!since) {
    if (sources.log) sources.log->info("Catch-up: no saved indexes to catch up");
    return CatchUpEnd::nothingSaved;
  }
  JournalUpdate update;
  update.cacheFolder = sources.cacheFolder;
  update.openStream =
      sources.openStream ? sources.openStream : historyStream(sources.historyFolder);
  update.identity = identity;
  update.excluding = loadUnwatchedFolders(sources.cacheFolder);
  update.clock = sources.clock;
  update.timeoutSeconds = sources.replayTimeoutSeconds;
  update.log = sources.log;
  try {
    updateJournal(*since, update);
  } catch (...) {
    lock.reset();
    throw;
  }
  return CatchUpEnd::updated;
}

}  // namespace vantle::catchup
