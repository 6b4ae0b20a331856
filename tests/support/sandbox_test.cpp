// Tests of the per-test temporary home: layout, a hermetic environment, and
// clean-up that survives whatever a test did to the folders.
#include "tests/support/sandbox.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>

namespace vantle::testing {
namespace sandbox_test {
namespace {

namespace fs = std::filesystem;

// Checks that Sandbox builds its folders, hands out a closed set of variables and leaves nothing
// on disk. The first test inspects a live sandbox, locks folders inside it and looks again after
// its scope ends; the second compares environment() with a full expected map, before and after
// overrides. This helper splits entries at the first '=', so "A=b=c" maps A to "b=c", and fails
// the test on an entry without '=' or a repeated name, which a plain map would hide.
std::map<std::string, std::string> asMap(const std::vector<std::string>& environment) {
  std::map<std::string, std::string> out;
  for (const std::string& entry : environment) {
    const size_t equals = entry.find('=');
    EXPECT_NE(equals, std::string::npos) << entry;
    EXPECT_TRUE(out.emplace(entry.substr(0, equals), entry.substr(equals + 1)).second)
        << "twice: " << entry;
  }
  return out;
}

TEST(SandboxTest, CreatesPrivateLayoutAndRemovesEverything) {
  // Declared outside the block so that the path outlives the sandbox and can be checked after the
  // destructor has run.
  std::string root;
  {
    Sandbox sandbox;
    Sandbox other;
    root = sandbox.root;
    EXPECT_NE(sandbox.root, other.root);
    for (const std::string* folder : {&sandbox.home, &sandbox.runtimeDir, &sandbox.configHome,
                                      &sandbox.cacheHome, &sandbox.dataHome, &sandbox.stateHome}) {
      EXPECT_TRUE(fs::is_directory(*folder)) << *folder;
      EXPECT_EQ(fs::path(*folder).parent_path(), fs::path(root)) << *folder;
    }
    struct stat info {};
    ASSERT_EQ(stat(sandbox.runtimeDir.c_str(), &info), 0);
    // The mask drops the file type bits and keeps the special bits, so a stray sticky or setgid
    // bit would fail as well.
    EXPECT_EQ(info.st_mode & 07777, 0700u);
    EXPECT_EQ(sandbox.portPath(), sandbox.runtimeDir + "/com.quietforge.Vantle.cli");

    // A test that locks a folder must not leave the sandbox behind.
    const fs::path locked = fs::path(sandbox.configHome) / "locked";
    fs::create_directories(locked / "inner");
    std::ofstream(locked / "inner" / "file") << "x";
    // Mode 0 keeps `inner` from being listed, and the missing write bit on `locked` keeps entries
    // from being removed. The destructor has to restore both levels on its way down.
    fs::permissions(locked / "inner", fs::perms::none);
    fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
  }
  EXPECT_FALSE(fs::exists(root));
}

TEST(SandboxTest, EnvironmentIsMinimalAndOverridable) {
  // Planted in the real environment: the exact comparison with `expected` fails if it gets
  // through.
  setenv("VANTLE_SANDBOX_LEAK", "1", 1);
  Sandbox sandbox;
  const auto base = asMap(sandbox.environment());
  const std::map<std::string, std::string> expected = {
      {"PATH",
       std::getenv("PATH") != nullptr ? std::getenv("PATH") : "/usr/local/bin:/usr/bin:/bin"},
      {"HOME", sandbox.home},
      {"XDG_RUNTIME_DIR", sandbox.runtimeDir},
      {"XDG_CONFIG_HOME", sandbox.configHome},
      {"XDG_CACHE_HOME", sandbox.cacheHome},
      {"XDG_DATA_HOME", sandbox.dataHome},
      {"XDG_STATE_HOME", sandbox.stateHome},
      {"LANG", "C.UTF-8"},
      // A system bus that is not there, in place of the machine's.
      {"DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + sandbox.root + "/no-system-bus"},
  };
  EXPECT_EQ(base, expected);

  auto changed = expected;
  changed["LANG"] = "de_DE.UTF-8";
  changed["VANTLE_EXTRA"] = "a=b";
  changed.erase("XDG_RUNTIME_DIR");
  // One call covers the three forms of `extra`: replacing a value, adding one that itself contains
  // '=', and removing a variable by its bare name.
  EXPECT_EQ(asMap(sandbox.environment({"LANG=de_DE.UTF-8", "VANTLE_EXTRA=a=b", "XDG_RUNTIME_DIR"})),
            changed);
  unsetenv("VANTLE_SANDBOX_LEAK");
}

}  // namespace
}  // namespace sandbox_test
}  // namespace vantle::testing
