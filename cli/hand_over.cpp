// The hidden hand-over to the shell.
#include "cli/hand_over.hpp"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <vector>

namespace vantle::cli {

// Passes the words after the flag to the shell as a null-terminated list; execv returns only when
// it fails.
bool handOverToShell(int argc, char** argv, const char* shell) {
  if (argc < 3 || std::strcmp(argv[1], kHandOverArgument) != 0) return false;
  std::vector<char*> shellArguments;
  shellArguments.push_back(const_cast<char*>("/bin/sh"));
  for (int i = 2; i < argc; ++i) shellArguments.push_back(argv[i]);
  shellArguments.push_back(nullptr);
  // Flushed first, because execv discards whatever stdio still holds in its buffers.
  std::fflush(nullptr);
  ::execv(shell, shellArguments.data());
  std::perror("execv /bin/sh");
  return true;
}

}  // namespace vantle::cli
