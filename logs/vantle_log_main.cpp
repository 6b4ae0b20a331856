// vantle-log: keeps the log mode of Vantle's subsystems, and shows their messages.
#include <cstdlib>

#include "logs/log_mode_program.hpp"

int main(int argc, char** argv) {
  vantle::logs::LogModeContext context = vantle::logs::installedLogModeContext();
#ifdef VANTLE_LOG_TESTING
  // Only the copy built for the tests: a temporary folder stands for the system's root, and the
  // caller counts as root there unless VANTLE_LOG_AS_USER is set. The installed tool has no such
  // door: it always uses /etc and the real user.
  if (const char* root = std::getenv("VANTLE_LOG_ROOT")) {
    context.modeFolder = std::string(root) + vantle::platform::kLogModeFolder;
    context.asRoot = std::getenv("VANTLE_LOG_AS_USER") == nullptr;
  }
#endif
  return vantle::logs::runVantleLog(argc, argv, context);
}
