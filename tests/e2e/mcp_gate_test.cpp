// End-to-end tests of the agent-changes gate: `vantle mcp status`, and the tools that ask the app
// to open or close the gate, with a stand-in app (a script the server card names) that does what
// the app would: flip the preference.
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "tests/e2e/vantle_run.hpp"

namespace vantle::e2e {
namespace mcp_gate_test {
namespace {

using nlohmann::json;

// Follows the agent-changes switch through the files that hold it. The fixture writes the
// preferences and the server card into the sandbox, `mcp status` reports what they say, and the
// start and stop tools run the program that the card names. That program is a shell script which
// logs its arguments and rewrites the preferences, so a tool can see the switch move. The files
// have to be in place before the command or tool runs.
class McpGateTest : public VantleTest {
 protected:
  void writeFile(const std::string& path, const std::string& text) {
    // An ofstream does not create folders, so the parents come first.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    // The temporary stream closes at the end of the statement, so the text is written out before a
    // program is started. An existing file is replaced, which lets a test write the card more than
    // once.
    std::ofstream(path) << text;
  }
  void writePreferences(const std::string& text) {
    writeFile(sandbox.configHome + "/com.quietforge.Vantle/preferences.json", text);
  }
  std::string cardPath() const { return sandbox.dataHome + "/Vantle/mcp.json"; }
  void writeCard(const json& card) { writeFile(cardPath(), card.dump()); }

  // A stand-in app that records how it was run and writes `preferences` as the app would.
  std::string standInApp(const std::string& preferences) {
    std::string path = sandbox.root + "/app";
    // The preferences land inside single quotes in the script, so they must not contain one. The
    // redirect cannot create the folder either, so a test calls writePreferences before the script
    // runs. The log is appended to, so a second run would show as a second line.
    writeFile(path, "#!/bin/sh\necho \"$@\" >> '" + sandbox.root + "/app.log'\n" + "printf '%s' '" +
                        preferences + "' > '" + sandbox.configHome +
                        "/com.quietforge.Vantle/preferences.json'\n");
    ::chmod(path.c_str(), 0755);
    return path;
  }
  // Gives an empty string if the app was never run, as the log does not exist then.
  std::string appLog() {
    std::ifstream file(sandbox.root + "/app.log");
    return std::string(std::istreambuf_iterator<char>(file), {});
  }

  // Sends a single request with no handshake before it. The whole output is parsed as one JSON
  // value, so any extra line from the server would fail the test.
  json callTool(const std::string& tool) {
    std::string input = json{{"jsonrpc", "2.0"},
                             {"id", 1},
                             {"method", "tools/call"},
                             {"params", {{"name", tool}, {"arguments", json::object()}}}}
                            .dump() +
                        "\n";
    auto result = testing::runProcess({VANTLE_BINARY, "mcp", "serve"}, sandbox.environment({}),
                                      sandbox.home, 60, input);
    EXPECT_EQ(result.status, 0) << result.err;
    return json::parse(result.out)["result"];
  }
};

TEST_F(McpGateTest, StatusWithNothingSetUp) {
  // With no preferences, no card and no app, both switches read as off and the command still
  // succeeds.
  auto result = run({"mcp", "status"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(
      result.out,
      "Agent changes:   not allowed\n"
      "Scripts:         not allowed\n"
      "Vantle running:  no\n"
      "\n"
      "Ask the user to allow it in Vantle Settings, MCP, or run: xdg-open vantle://mcp/start\n");
  EXPECT_EQ(result.err, "");

  // This variable hides the json alias, hence the full type name below.
  auto json = run({"mcp", "--json"});  // status is the group's default
  EXPECT_EQ(json.status, 0);
  // The comparison is exact, so fields that come from the card, such as the version, must be
  // absent without one.
  EXPECT_EQ(nlohmann::json::parse(json.out), (nlohmann::json{{"ok", true},
                                                             {"mcp",
                                                              {{"enabled", false},
                                                               {"allowScripts", false},
                                                               {"running", false},
                                                               {"cardPath", cardPath()}}}}));
}

TEST_F(McpGateTest, StatusReadsThePreferencesAndTheCard) {
  startApp();
  // The string "yes" is not a boolean, so scripts must stay not allowed.
  writePreferences(R"({"mcpEnabled": true, "mcpAllowScripts": "yes"})");
  writeCard({{"version", "2.1"},
             {"app", {{"path", "/opt/Vantle/vantle-app"}}},
             {"transport", {{"command", "/usr/bin/vantle"}, {"args", {"mcp", "serve"}}}}});
  auto result = run({"mcp", "status"});
  EXPECT_EQ(result.out,
            "Agent changes:   allowed\n"
            "Scripts:         not allowed\n"
            "Vantle running:  yes\n"
            "App:             /opt/Vantle/vantle-app\n");
  auto record = json::parse(run({"mcp", "status", "--json"}).out)["mcp"];
  EXPECT_EQ(record["serverCommand"], "/usr/bin/vantle mcp serve");
  EXPECT_EQ(record["version"], "2.1");
  EXPECT_EQ(record["running"], true);

  // A card with gaps: with no command the joined line is just " serve", the numeric version is
  // left out, and there is no app path to report.
  writeCard({{"transport", {{"args", {"serve"}}}}, {"version", 2}});
  record = json::parse(run({"mcp", "status", "--json"}).out)["mcp"];
  EXPECT_EQ(record["serverCommand"], " serve");
  EXPECT_FALSE(record.contains("version"));
  EXPECT_FALSE(record.contains("appPath"));

  // An unreadable card must not make the status command fail.
  writeFile(cardPath(), "not json");
  EXPECT_EQ(run({"mcp", "status"}).status, 0);
}

TEST_F(McpGateTest, StartAsksTheCardsAppAndWaitsForTheSwitch) {
  writePreferences(R"({"mcpEnabled": false})");
  // Calling standInApp here also creates the script, so the path in the card is ready to run.
  writeCard(
      {{"app", {{"path", standInApp(R"({"mcpEnabled": true})")}}}, {"displayName", "Vantle"}});
  json result = callTool("vantle_start_server");
  // A successful result leaves isError out altogether instead of setting it to false.
  EXPECT_FALSE(result.contains("isError")) << result;
  json status = json::parse(result["content"][0]["text"].get<std::string>());
  EXPECT_EQ(status["mcp"]["enabled"], true);
  EXPECT_EQ(status["displayName"], "Vantle");
  // The exact match shows that the app was run once, with the URL as its second argument.
  EXPECT_EQ(appLog(), "--open-url vantle://mcp/start\n");
}

TEST_F(McpGateTest, StopReportsStoppedOnceTheSwitchIsOff) {
  writePreferences(R"({"mcpEnabled": true})");
  // The switch starts on and the script turns it off, which is the change the tool must see before
  // it reports stopped.
  writeCard({{"app", {{"path", standInApp(R"({"mcpEnabled": false})")}}}});
  json result = callTool("vantle_stop_server");
  EXPECT_EQ(json::parse(result["content"][0]["text"].get<std::string>()),
            (json{{"ok", true},
                  {"stopped", true},
                  {"note",
                   "Vantle will refuse changes from agents until it is started again. Reading "
                   "still works."}}));
  EXPECT_EQ(appLog(), "--open-url vantle://mcp/stop\n");
}

TEST_F(McpGateTest, StopThatIsNotConfirmedSaysSo) {
  writePreferences(R"({"mcpEnabled": true})");
  // The script runs but writes the switch as on again, so the stop is never confirmed and the tool
  // must return an error.
  writeCard({{"app", {{"path", standInApp(R"({"mcpEnabled": true})")}}}});
  json result = callTool("vantle_stop_server");
  EXPECT_EQ(result["isError"], true);
  EXPECT_EQ(result["content"][0]["text"],
            "Vantle did not confirm it stopped accepting changes. Ask the user to turn it off in "
            "Vantle Settings, MCP.");
}

}  // namespace
}  // namespace mcp_gate_test
}  // namespace vantle::e2e
