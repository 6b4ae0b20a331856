// The settings and shortcuts answers over a preferences file of a test's own.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "app/answers/answers.hpp"
#include "app/preferences/settings_schema.hpp"
#include "tests/support/sandbox.hpp"

namespace vantle::app {
namespace settings_test {
namespace {

using nlohmann::json;

// Typed text is turned into setting values, stored values are read back with their defaults, and
// the settings and shortcuts answers are run against a preferences file in a sandbox. The first
// tests call the parsing and reading functions directly, without a file. The later ones go through
// the fixture, which writes the file, sends a request and reads the file again, because what a
// refused request leaves on disk matters as much as its answer.
TEST(SettingValues, ReadsEachTypeAsAPersonTypesIt) {
  struct Case {
    const char* key;
    std::string text;
    std::optional<json> value;  // none: refused
  };
  for (const Case& row : std::vector<Case>{
           {"copyPathsWithTilde", "false", json(false)},
           {"copyPathsWithTilde", " Yes ", json(true)},
           {"copyPathsWithTilde", "0", json(false)},
           {"copyPathsWithTilde", "maybe", std::nullopt},
           {"maxResults", "500", json(500)},
           {"maxResults", "0", std::nullopt},
           {"maxResults", "10001", std::nullopt},
           {"maxResults", "5e2", std::nullopt},
           {"searchStyle", "Window", json("window")},
           {"searchStyle", "sidebar", std::nullopt},
           {"actionBarActions", "open, Reveal,open", json::array({"open", "reveal"})},
           {"actionBarActions", "", json::array()},
           {"actionBarActions", "open,,reveal", std::nullopt},
           {"actionBarActions", "open,launch", std::nullopt},
           {"shelfApp", "stash", json("vantle://stash")},
           {"editorApp", "/usr/bin/kate", json("/usr/bin/kate")},
           {"editorApp", "  ", std::nullopt},
           {"showAppKey", "ctrl+space", json("ctrl+space")},
           {"showAppKey", "a\tb", std::nullopt},
       }) {
    const SettingSpec* spec = findSetting(row.key);
    // The spec is dereferenced next, so an unknown key must end the test here.
    ASSERT_NE(spec, nullptr) << row.key;
    auto parsed = parseSettingValue(*spec, row.text);
    if (row.value) {
      // The message reads the refusal's text, which is safe because it is built just when the
      // check fails, and then the string side is the one held.
      ASSERT_TRUE(std::holds_alternative<json>(parsed))
          << row.key << " " << row.text << ": " << std::get<std::string>(parsed);
      EXPECT_EQ(std::get<json>(parsed), *row.value) << row.key << " " << row.text;
    } else {
      EXPECT_TRUE(std::holds_alternative<std::string>(parsed)) << row.key << " " << row.text;
    }
  }
}

TEST(SettingValues, AStoredValueOfTheWrongShapeReadsAsTheDefault) {
  const SettingSpec& spec = *findSetting("maxResults");
  EXPECT_EQ(settingValue(spec, {{"maxResults", 40}}), json(40));
  // Text is not converted here as typed input is: a stored "40" has the wrong type, so the default
  // of 200 is used. The same goes for -1, which is out of range, and for preferences that are not
  // an object at all.
  EXPECT_EQ(settingValue(spec, {{"maxResults", "40"}}), json(200));
  EXPECT_EQ(settingValue(spec, {{"maxResults", -1}}), json(200));
  EXPECT_EQ(settingValue(spec, json::array()), json(200));
}

class PreferencesTest : public ::testing::Test {
 protected:
  // Declared before the file's path, which is built from it.
  vantle::testing::Sandbox sandbox;
  std::string file = sandbox.configHome + "/preferences.json";

  // Gives the raw text, so a test can choose between comparing bytes and comparing parsed JSON.
  std::string contents() const {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // The stream is a temporary that closes at the end of the statement, so the text is on disk
  // before the next request reads it.
  void write(const std::string& text) { std::ofstream(file) << text; }

  // Arguments left out stay unset in the request instead of becoming empty strings.
  link::VantleResponse settings(const std::string& action,
                                std::optional<std::string> key = std::nullopt,
                                std::optional<std::string> value = std::nullopt,
                                std::optional<std::string> query = std::nullopt) {
    link::VantleRequest request;
    request.command = link::VantleCommand::settings;
    request.action = action;
    request.key = std::move(key);
    request.value = std::move(value);
    request.query = std::move(query);
    return answerSettings(file, request);
  }
  link::VantleResponse shortcuts(const std::string& action,
                                 std::optional<std::string> key = std::nullopt,
                                 std::optional<std::string> value = std::nullopt) {
    link::VantleRequest request;
    request.command = link::VantleCommand::shortcuts;
    request.action = action;
    request.key = std::move(key);
    request.value = std::move(value);
    return answerShortcuts(file, request);
  }
  // Keeps the order of the answer, which the checks of the first match depend on.
  static std::vector<std::string> keysOf(const link::VantleResponse& response) {
    std::vector<std::string> keys;
    const json payload = json::parse(response.payload.value_or("{}"));
    for (const json& entry : payload["settings"]) {
      keys.push_back(entry["key"]);
    }
    return keys;
  }
};

TEST_F(PreferencesTest, SetWritesTheValueAndKeepsEveryOtherKey) {
  write(R"({"scopes": ["/srv"], "mystery": {"a": [1, 2]}})");
  auto set = settings("set", "copyPathsWithTilde", "no");
  ASSERT_FALSE(set.error) << *set.error;
  EXPECT_EQ(set.status, "copyPathsWithTilde = false");
  // Parsed before comparing, so spacing and the order of keys do not count. The keys that are no
  // settings in this test, "scopes" and "mystery", must come through with their nested values.
  EXPECT_EQ(json::parse(contents()), json::parse(R"({"scopes": ["/srv"], "mystery": {"a": [1, 2]},
                                                    "copyPathsWithTilde": false})"));
  auto get = settings("get", "copyPathsWithTilde");
  // The value is the stored one, and the default is still reported beside it.
  EXPECT_EQ(json::parse(*get.payload)["value"], false);
  EXPECT_EQ(json::parse(*get.payload)["default"], true);
}

TEST_F(PreferencesTest, RefusalsLeaveTheFileAsItWas) {
  write(R"({"maxResults": 40})");
  struct Case {
    std::string key;
    std::string value;
    std::string error;
  };
  // The refusals have different grounds: a number out of range, a key that does not exist, and a
  // key that exists but is changed elsewhere, so that even a proper "true" is turned down.
  for (const Case& row : std::vector<Case>{
           {"maxResults", "-3", "maxResults takes a whole number from 1 to 10000, not \"-3\""},
           {"noSuchKey", "1", "Unknown setting \"noSuchKey\": vantle settings schema lists them"},
           {"mcpEnabled", "true",
            "mcpEnabled is not changed through settings: vantle://mcp/start and "
            "vantle://mcp/stop change it, and ask you first"},
       }) {
    auto response = settings("set", row.key, row.value);
    EXPECT_EQ(response.error, row.error);
  }
  EXPECT_EQ(settings("fly").error, "Unknown settings action \"fly\": use schema, ui, get or set");
  // Compared as text, so even a rewrite with the same values in another layout would show.
  EXPECT_EQ(contents(), R"({"maxResults": 40})");
}

TEST_F(PreferencesTest, AFileEditedIntoGarbageIsNeverOverwritten) {
  // Cut off after the comma, so it does not parse. Writing would mean losing whatever else the
  // person had in it.
  write("{\"maxResults\": 40,");
  auto set = settings("set", "maxResults", "50");
  EXPECT_EQ(set.error, "The preferences file " + file +
                           " is not a JSON object; fix it or move it away, then try again");
  EXPECT_EQ(contents(), "{\"maxResults\": 40,");
  // Reading still works, with the defaults.
  EXPECT_EQ(settings("get", "maxResults").status, "maxResults = 200");
  // A reset writes as well, so it is refused on the same ground.
  EXPECT_TRUE(shortcuts("reset").error);
  EXPECT_EQ(contents(), "{\"maxResults\": 40,");
}

TEST_F(PreferencesTest, TheSchemaIsNarrowedByThePlainLanguageQuery) {
  // Without a query the schema is complete, which the comparison of sizes confirms.
  std::vector<std::string> all = keysOf(settings("schema"));
  EXPECT_EQ(all.size(), settingsSchema().size());
  std::vector<std::string> buttons =
      keysOf(settings("schema", {}, {}, "buttons under the results"));
  ASSERT_FALSE(buttons.empty());
  // Just the best match is fixed; the query may bring up further settings after it.
  EXPECT_EQ(buttons.front(), "showActionBar");
  std::vector<std::string> terminal =
      keysOf(settings("schema", {}, {}, "open folders in a terminal"));
  ASSERT_FALSE(terminal.empty());
  EXPECT_EQ(terminal.front(), "terminalApp");
  auto none = settings("schema", {}, {}, "zebra");
  // Finding nothing is a normal answer with a status, and its payload still has a list, an empty
  // one.
  EXPECT_EQ(none.status, "No setting matches \"zebra\"");
  EXPECT_TRUE(keysOf(none).empty());
  for (const std::string& key : keysOf(settings("ui"))) {
    EXPECT_TRUE(findSetting(key)->interface) << key;
  }
  // Without this, an empty answer would pass the loop above without checking a single key.
  EXPECT_FALSE(keysOf(settings("ui")).empty());
}

TEST_F(PreferencesTest, ShortcutsAreNormalizedCheckedAndReset) {
  // A name that is not listed gives "(missing)", so the comparison fails with a readable value.
  auto shortcutOf = [&](const link::VantleResponse& response, const std::string& name) {
    const json payload = json::parse(response.payload.value_or("{}"));
    for (const json& entry : payload["shortcuts"]) {
      if (entry["name"] == name) return entry["shortcut"].get<std::string>();
    }
    return std::string("(missing)");
  };
  EXPECT_EQ(shortcutOf(shortcuts("list"), "showInFinder"), "cmd+return");
  auto set = shortcuts("set", "showInFinder", "Shift+Command+E");
  ASSERT_FALSE(set.error) << *set.error;
  // Command becomes cmd, the letter is lowercased and the modifiers are put in a fixed order,
  // whatever order they were typed in.
  EXPECT_EQ(shortcutOf(set, "showInFinder"), "cmd+shift+e");
  EXPECT_NE(set.status->find("showInFinder: cmd+shift+e (default cmd+return)"), std::string::npos);
  // The clash depends on the shortcut set just above, which is now held by showInFinder in its
  // normalized form.
  EXPECT_EQ(shortcuts("set", "sortByName", "cmd+shift+e").error,
            "cmd+shift+e is already the shortcut of showInFinder");
  // One has a modifier that is not known, the other has no key after the plus sign.
  EXPECT_TRUE(shortcuts("set", "sortByName", "cmd+hyper+e").error);
  EXPECT_TRUE(shortcuts("set", "sortByName", "cmd+").error);
  EXPECT_EQ(shortcuts("set", "noSuchAction", "ctrl+9").error,
            "Unknown shortcut \"noSuchAction\": vantle shortcut list names them");
  // With "none" the action is left without a shortcut, and "default" brings back its own, ctrl+1.
  EXPECT_EQ(shortcutOf(shortcuts("set", "sortByName", "none"), "sortByName"), "none");
  EXPECT_EQ(shortcutOf(shortcuts("set", "sortByName", "default"), "sortByName"), "ctrl+1");
  EXPECT_EQ(shortcutOf(shortcuts("reset", "showInFinder"), "showInFinder"), "cmd+return");
  // Two changes are made so that the reset without a name has to undo more than one.
  shortcuts("set", "quickLook", "f5");
  shortcuts("set", "shelve", "opt+s");
  auto reset = shortcuts("reset");
  EXPECT_EQ(shortcutOf(reset, "quickLook"), "space");
  EXPECT_EQ(shortcutOf(reset, "shelve"), "shift+return");
  // Defaults are not written out: after the reset the stored object is empty, and the list fills
  // them in.
  EXPECT_EQ(json::parse(contents())["shortcuts"], json::object());
}

}  // namespace
}  // namespace settings_test
}  // namespace vantle::app
