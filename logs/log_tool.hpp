// The programs a change of the log settings runs: sudo or pkexec, which run the project's log
// tool `vantle-log` as root. Because it runs as root, the log tool is taken only from the folder
// of the running `vantle`, and only when that file and its folder belong to root and nobody else
// may write them: otherwise whoever could replace the file would have their code run as root.
#pragma once

#include <sys/stat.h>

#include <optional>
#include <string>

namespace vantle::logs {

inline constexpr const char* kSudoPath = "/usr/bin/sudo";
inline constexpr const char* kPkexecPath = "/usr/bin/pkexec";
inline constexpr const char* kLogToolName = "vantle-log";

struct LogPrograms {
  std::string sudo;
  std::string pkexec;
  std::string logTool;
};

// The installed programs: sudo and pkexec at their fixed paths, and checkedLogTool of the folder
// that holds the running program (/proc/self/exe). Throws SpawnError, before anything is started,
// when the log tool cannot be found or may not be run as root; the text names the path and says
// why.
LogPrograms logPrograms();

// `folder`/vantle-log, after checking that it may be run as root. Throws SpawnError otherwise.
std::string checkedLogTool(const std::string& folder);

// Why a program at `path`, whose own status (not followed if a symbolic link) is `file` and whose
// folder's status is `folder`, may not be run as root; nullopt when it may.
std::optional<std::string> rootRunRefusal(const std::string& path, const struct stat& file,
                                          const struct stat& folder);

// For tests only: logPrograms() returns `programs` from now on (nullopt: the installed ones
// again), and the log tool given is run without the ownership check, since a test's own files
// belong to the user running it. The tool itself never calls this: no option or environment
// variable reaches it.
void setLogProgramsForTesting(std::optional<LogPrograms> programs);

}  // namespace vantle::logs
