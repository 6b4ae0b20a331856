// The entry point: hand-over, parsing, running, and the one place where failures become texts and
// exit statuses.
#pragma once

namespace vantle::cli {

inline constexpr int kExitSuccess = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 64;
inline constexpr int kExitHandOverFailed = 127;

int runVantle(int argc, char** argv);

}  // namespace vantle::cli
