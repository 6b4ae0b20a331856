// The hidden hand-over to the shell: `vantle --keep-debug-logs-daemon ARGS...` becomes
// `/bin/sh ARGS...`.
//
// It lets a job outside this program run a shell command line under this executable (the
// debug-log features use it). It runs before anything is parsed and shows in no help text.
#pragma once

namespace vantle::cli {

inline constexpr const char* kHandOverArgument = "--keep-debug-logs-daemon";

// Replaces the process with /bin/sh when the first argument asks for it and at least one more
// argument follows. Returns false when the hand-over does not apply. When it applies but execv
// fails, prints the system error for "execv /bin/sh" and returns true: the caller exits with 127.
// `shell` is only ever changed by tests, to see that failure.
bool handOverToShell(int argc, char** argv, const char* shell = "/bin/sh");

}  // namespace vantle::cli
