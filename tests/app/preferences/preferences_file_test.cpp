// Changing the preferences file from several processes at once.
#include "app/preferences/preferences_file.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

#include "tests/support/sandbox.hpp"

namespace vantle::app {
namespace preferences_file_test {
namespace {

// Each process adds one to its own counter, again and again, as the app and a `vantle-app
// --open-url` each change their own key: without a lock across processes a change made between
// another's read and write is lost.
TEST(PreferencesFile, ChangesFromSeveralProcessesAreAllKept) {
  testing::Sandbox sandbox;
  const std::string file = sandbox.configHome + "/com.quietforge.Vantle/preferences.json";
  constexpr int kProcesses = 4;
  constexpr int kChanges = 150;
  std::vector<pid_t> children;
  for (int p = 0; p < kProcesses; ++p) {
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      const std::string key = "counter" + std::to_string(p);
      bool failed = false;
      for (int i = 0; i < kChanges && !failed; ++i) {
        failed = changePreferences(file, [&](nlohmann::json& preferences) {
                   preferences[key] = preferences.value(key, 0) + 1;
                   return std::optional<std::string>();
                 }).has_value();
      }
      ::_exit(failed ? 1 : 0);
    }
    children.push_back(child);
  }
  for (pid_t child : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  nlohmann::json preferences = readPreferencesOrDefaults(file);
  for (int p = 0; p < kProcesses; ++p) {
    EXPECT_EQ(preferences.value("counter" + std::to_string(p), 0), kChanges) << preferences;
  }
}

}  // namespace
}  // namespace preferences_file_test
}  // namespace vantle::app
