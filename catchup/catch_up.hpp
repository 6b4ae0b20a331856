// `vantle catch-up`: started again and again by a timer while the app is closed, it decides
// quickly whether there is anything to do and, when there is, brings the change journal up to
// date from the saved indexes' position. It prints nothing; it reports to the journal log.
#pragma once

#include <functional>
#include <string>

#include "catchup/replay.hpp"
#include "catchup/saved_state.hpp"
#include "platform/log_sink.hpp"

namespace vantle::catchup {

inline constexpr double kLeastSecondsBetweenRuns = 3 * 3600;
inline constexpr double kDueSecondsWhateverTheIdleTime = 6 * 3600;
inline constexpr double kIdleSecondsThatMakeARunDue = 30 * 60;
// How far ahead of the clock a last run may lie and still count as just now.
inline constexpr double kClockDisagreementSeconds = 60;

// What a run reads from the machine; tests give their own.
struct CatchUpSources {
  std::function<bool()> appIsRunning;
  std::function<double()> clock;        // seconds since 1970
  std::function<double()> idleSeconds;  // read only when it decides the run
  std::function<HistoryIdentity()> identity;
  std::string cacheFolder;
  std::string historyFolder;
  platform::LogSink* log = nullptr;
  // The events to replay; the history in `historyFolder` when empty.
  StreamOpener openStream;
  double replayTimeoutSeconds = 600;
};

// The machine's own: the app's socket, the wall clock, logind, the cache and history folders,
// and the given log.
CatchUpSources systemSources(platform::LogSink& log);

// How a run ended.
enum class CatchUpEnd {
  appRunning,    // the app follows the file system itself
  noLockFile,    // the cache folder or its lock file cannot be opened
  anotherRun,    // another catch-up holds the lock
  notDue,        // the last run is too recent
  nothingSaved,  // no saved indexes to catch up
  updated,       // the journal was brought up to date (or left for the app to walk)
};

// Whether a run is due, `elapsed` seconds after the last one (a last run dated more than
// kClockDisagreementSeconds in the future is due: the clock was set back); `idleSeconds` is asked
// only when the answer depends on it.
bool isDue(bool now, double elapsed, const std::function<double()>& idleSeconds);

// One run. Throws only what writing the journal throws, after the lock is let go.
CatchUpEnd catchUpRun(bool now, const CatchUpSources& sources);

}  // namespace vantle::catchup
