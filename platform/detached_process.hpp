// Starting a program that lives on without us: a file manager, a terminal, an editor that files are
// handed to. It must not be tied to this process in any way: not to its terminal or session, not
// to its standard streams, and not as a child that this process would have to wait for.
#pragma once

#include <string>
#include <variant>
#include <vector>

namespace vantle::platform {

// Where a program named in a setting is run from: a name with a "/" must be an absolute path and
// is taken as it is; a bare name is looked for in the folders of $PATH (or "/bin:/usr/bin" when
// PATH is unset), skipping empty and relative entries, since this process's working folder is no
// place to find programs in. Returns the path, or the errno of the failure: ENOENT when nothing
// is found, EACCES when what was found is not an executable file.
std::variant<std::string, int> findProgram(const std::string& name);

// Starts argv[0] (found by findProgram) with the rest as its arguments, the current environment,
// `workingDirectory` as its working folder (empty: this process's), its standard streams on the
// null device, default signal handling and mask, and a session of its own, and does not wait for it
// to end.
//
// The program is started by an intermediate child that makes the new session, starts the program
// and ends at once; that child is reaped before this returns, and the program, an orphan from
// then on, is the system's to reap. So no zombie is ever left behind however long the program
// runs, and no thread has to watch it.
//
// Returns 0 once the program runs (its exec succeeded), else the errno of what failed: finding
// the program, entering the working folder, or the exec itself.
int startDetached(const std::vector<std::string>& argv, const std::string& workingDirectory);

}  // namespace vantle::platform
