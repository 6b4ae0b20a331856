// Running a script on chosen files, as the search window does with its selection: the script's
// own file is run (its "#!" line names the runner), with the files as its arguments and never
// through a shell, once for all of them or, for a sequential script, once per file.
//
// The selection is checked first against what the script asks for: how many files, files or
// folders only, and which extensions. A script that runs too long is stopped, and what it prints
// is kept up to a bound, so a script gone wrong cannot hang or flood whoever runs it.
#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "app/preferences/script_files.hpp"

namespace vantle::app {

// Why the script cannot run on these files (each an absolute path), or nothing when it can.
std::optional<std::string> selectionRefused(const ScriptFile& script,
                                            const std::vector<std::string>& files);

struct ScriptRun {
  std::string output;    // standard output, of every run in turn
  int exitStatus = 0;    // the first failing run's status, else 0
  bool stopped = false;  // a run went past the time allowed and was stopped
};

// Runs the script in `folder` on `files`, each run allowed `seconds`. The reason when it could
// not be started.
std::variant<ScriptRun, std::string> runScript(const std::string& folder, const ScriptFile& script,
                                               const std::vector<std::string>& files,
                                               double seconds);

}  // namespace vantle::app
