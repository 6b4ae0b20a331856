// The Open With apps that result items offer, read from the preferences.
#include "alfred/alfred_apps.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "tests/support/sandbox.hpp"
#include "tests/support/scoped_environment.hpp"

namespace vantle::alfred {
namespace alfred_apps_test {
namespace {

class AlfredAppsTest : public ::testing::Test {
 protected:
  vantle::testing::Sandbox sandbox;
  // Declared after `sandbox` because its initialiser reads `sandbox.root`, and members are
  // initialised in order of declaration.
  std::string apps = sandbox.root + "/apps";

  void SetUp() override {
    ::mkdir(apps.c_str(), 0755);
    ::mkdir((apps + "/Ghostty.app").c_str(), 0755);
    // The stream is a temporary, so it is flushed and closed at the end of the statement.
    std::ofstream(apps + "/kitty") << "#!/bin/sh\n";
    std::ofstream(apps + "/.hidden") << "";
    ::symlink((apps + "/gone").c_str(), (apps + "/Dangling.app").c_str());
  }
};

TEST_F(AlfredAppsTest, DisplayNameIsTheLastComponentWithoutItsExtension) {
  EXPECT_EQ(appDisplayName(apps + "/Ghostty.app"), "Ghostty");
  EXPECT_EQ(appDisplayName(apps + "/Ghostty.app/"), "Ghostty");
  EXPECT_EQ(appDisplayName(apps + "/kitty"), "kitty");
  // A leading dot does not start an extension: the whole ".hidden" stays as the name.
  EXPECT_EQ(appDisplayName(apps + "/.hidden"), ".hidden");
  EXPECT_EQ(appDisplayName(apps + "/Missing.app"), std::nullopt);
  // The link itself exists but its target does not, which counts as not installed, the same as a
  // path with nothing at it.
  EXPECT_EQ(appDisplayName(apps + "/Dangling.app"), std::nullopt);
  EXPECT_EQ(appDisplayName(""), std::nullopt);
}

TEST_F(AlfredAppsTest, ReadsEachPreferenceAndFallsBackWhereItIsMissingOrOfTheWrongType) {
  struct Case {
    const char* name;
    Json preferences;
    AlfredApps expected;
  };
  // The default terminal and editor may or may not be installed where the tests run, so their
  // expected names are looked up in the same way; tilde and shelf stay as the row gives them.
  auto defaults = [](AlfredApps apps) {
    apps.terminal = appDisplayName(kDefaultTerminalApp);
    apps.editor = appDisplayName(kDefaultEditorApp);
    return apps;
  };
  std::string ghostty = apps + "/Ghostty.app";
  // A missing or wrongly typed value falls back to its default, but a string is taken as a choice:
  // an empty one, or a path to an absent app, gives no name instead of the default. The shelf
  // differs from the other two in that its default is the stash, which needs no installed app.
  for (const Case& row : std::vector<Case>{
           {"nothing set", Json::object(), defaults({true, {}, {}, "Add to Vantle's stash"})},
           {"not an object", Json::array({1}), defaults({true, {}, {}, "Add to Vantle's stash"})},
           {"all set",
            {{"copyPathsWithTilde", false},
             {"terminalApp", ghostty},
             {"editorApp", apps + "/kitty"},
             {"shelfApp", ghostty}},
            {false, "Ghostty", "kitty", "Send to Ghostty"}},
           {"apps not installed",
            {{"terminalApp", apps + "/Missing.app"},
             {"editorApp", apps + "/Dangling.app"},
             {"shelfApp", apps + "/Missing.app"}},
            {true, std::nullopt, std::nullopt, std::nullopt}},
           {"the stash named",
            {{"shelfApp", "vantle://stash"}, {"terminalApp", ""}, {"editorApp", ""}},
            {true, std::nullopt, std::nullopt, "Add to Vantle's stash"}},
           {"wrong types",
            {{"copyPathsWithTilde", "no"},
             {"terminalApp", 7},
             {"editorApp", nullptr},
             {"shelfApp", false}},
            defaults({true, {}, {}, "Add to Vantle's stash"})},
       }) {
    // This `apps` hides the fixture's folder path of the same name inside the loop.
    AlfredApps apps = alfredAppsFrom(row.preferences);
    EXPECT_EQ(apps.tilde, row.expected.tilde) << row.name;
    EXPECT_EQ(apps.terminal, row.expected.terminal) << row.name;
    EXPECT_EQ(apps.editor, row.expected.editor) << row.name;
    EXPECT_EQ(apps.shelf, row.expected.shelf) << row.name;
  }
}

TEST_F(AlfredAppsTest, LoadsTheAppsPreferencesFile) {
  // Must be set before the load, which finds the preferences file below this folder.
  vantle::testing::ScopedEnvironment config("XDG_CONFIG_HOME", sandbox.configHome.c_str());
  std::string folder = sandbox.configHome + "/com.quietforge.Vantle";
  ::mkdir(folder.c_str(), 0755);
  std::ofstream(folder + "/preferences.json")
      << R"({"copyPathsWithTilde": false, "shelfApp": ")" << apps << R"(/kitty"})";
  AlfredApps loaded = loadAlfredApps();
  EXPECT_FALSE(loaded.tilde);
  EXPECT_EQ(loaded.shelf, "Send to kitty");
  // A file that is not JSON is preferences that cannot be opened: every default.
  std::ofstream(folder + "/preferences.json") << "{not json";
  // Opening the file for writing truncated the old content, and this second load must see the new
  // one, so a result kept from the first load would fail here.
  loaded = loadAlfredApps();
  EXPECT_TRUE(loaded.tilde);
  EXPECT_EQ(loaded.shelf, "Add to Vantle's stash");
}

}  // namespace
}  // namespace alfred_apps_test
}  // namespace vantle::alfred
