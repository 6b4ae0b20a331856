// End-to-end tests of the agent gate as the app holds it: `vantle mcp serve` against the real
// vantle-app, with the switches set the way the user sets them. Every tool that changes
// something must be refused by the app itself while changes are not allowed, and leave every
// file of the app's and the index as they were; scripts and the Open With programs need the
// second switch too.
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "tests/e2e/mcp_session.hpp"
#include "tests/e2e/real_app.hpp"

namespace vantle::e2e {
namespace mcp_agent_gate_test {
namespace {

using nlohmann::json;

struct ToolCase {
  std::string tool;
  json arguments;
};

class McpAgentGateTest : public AppTest {
 protected:
  void SetUp() override {
    make("notes/plan.txt");
    make("notes/todo.log");
    make("work/report.md");
    marker = sandbox.root + "/ran";
    // A program of the user's own, set as the terminal: if an agent gets it run, it leaves a mark.
    userTerminal = sandbox.root + "/terminal";
    std::ofstream(userTerminal) << "#!/bin/sh\ntouch '" << marker << "'\n";
    ::chmod(userTerminal.c_str(), 0755);
  }

  std::string preferencesPath() const {
    return sandbox.configHome + "/com.quietforge.Vantle/preferences.json";
  }
  void writePreferences(const json& preferences) {
    std::filesystem::create_directories(std::filesystem::path(preferencesPath()).parent_path());
    std::ofstream(preferencesPath()) << preferences.dump(2) << "\n";
  }
  json preferences() {
    std::ifstream file(preferencesPath());
    return json::parse(std::string(std::istreambuf_iterator<char>(file), {}));
  }

  // Every regular file the app or the tool keeps (preferences, scripts, saved state), and what
  // the index answers, so that a refused change can be shown to have changed nothing at all.
  std::map<std::string, std::string> everythingKept() {
    std::map<std::string, std::string> kept;
    for (const std::string& folder :
         {sandbox.configHome, sandbox.dataHome, sandbox.cacheHome, sandbox.stateHome}) {
      for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        if (!entry.is_regular_file()) continue;
        std::ifstream file(entry.path());
        kept[entry.path()] = std::string(std::istreambuf_iterator<char>(file), {});
      }
    }
    for (const char* query : {"plan", "todo", "report", "notes"}) {
      kept[std::string("search ") + query] =
          json::parse(run({"search", "--json", "--", query}).out)["results"].dump();
    }
    json status = json::parse(run({"status", "--json"}).out);
    for (json& scope : status["scopes"]) scope.erase("lastIndexedAt");
    kept["status scopes"] = status["scopes"].dump();
    kept["changes hidden"] = run({"changes", "hidden", "--json"}).out;
    return kept;
  }

  // Runs the calls in one session, in order, and gives each call's reply.
  std::vector<json> callTools(const std::vector<ToolCase>& calls) {
    std::string input;
    for (size_t i = 0; i < calls.size(); ++i) {
      input += mcpToolCall(static_cast<int>(i) + 1, calls[i].tool, calls[i].arguments);
    }
    McpSession session = serveMcp(sandbox, input, 120);
    EXPECT_EQ(session.status, 0) << session.err;
    std::vector<json> results(calls.size());
    for (const json& line : session.lines) {
      if (!line.contains("id") || !line["id"].is_number_integer()) continue;
      size_t index = line["id"].get<size_t>() - 1;
      if (index < results.size()) results[index] = line;
    }
    return results;
  }

  std::string file(const std::string& relative) { return home(relative); }

  std::string marker;
  std::string userTerminal;
};

bool isError(const json& reply) { return reply["result"].value("isError", false); }

const char* const kChangesRefused = "Vantle is not accepting changes from agents";
const char* const kScriptsRefused = "Vantle is not accepting scripts from agents";

TEST_F(McpAgentGateTest, EveryChangeIsRefusedWhileChangesAreNotAllowed) {
  writePreferences({{"mcpEnabled", false}, {"terminalApp", userTerminal}});
  startRealApp();
  // The user's own script, which the key and delete tools would change.
  ASSERT_EQ(run({"script", "write", "--runner=sh", "--code=echo mine", "--", "mine"}).status, 0);
  ASSERT_EQ(run({"filter", "write", "--kind=quick", "--extensions=.md", "--", "docs"}).status, 0);
  // The app saves its indexes once its first walk is over, unwatched-folders.json last; only
  // then is its state at rest.
  ASSERT_TRUE(waitUntil([&] {
    return std::filesystem::exists(sandbox.cacheHome +
                                   "/com.quietforge.Vantle/unwatched-folders.json");
  }));
  // So is the content index once it has read every file and swept.
  ASSERT_TRUE(waitUntil([&] {
    std::string status = run({"status"}).out;
    return status.find(" 0 waiting") != std::string::npos &&
           status.find("taking in") == std::string::npos;
  }));
  std::map<std::string, std::string> before = everythingKept();

  const std::string plan = file("notes/plan.txt");
  const std::vector<ToolCase> changes = {
      // What an agent would do to run its own code: write a script, make it the terminal, open.
      {"vantle_script_write", {{"name", "agent"}, {"runner", "sh"}, {"code", "touch MARKER"}}},
      {"vantle_settings_set", {{"key", "terminalApp"}, {"value", "/bin/sh"}}},
      {"vantle_open", {{"paths", {plan}}, {"how", "terminal"}}},
      {"vantle_open", {{"paths", {plan}}}},
      {"vantle_open", {{"paths", {plan}}, {"how", "reveal"}}},
      {"vantle_settings_set", {{"key", "copyPathsWithTilde"}, {"value", "false"}}},
      {"vantle_shortcuts", {{"action", "set"}, {"name", "open"}, {"shortcut", "cmd+shift+e"}}},
      {"vantle_shortcuts", {{"action", "reset"}}},
      {"vantle_filter_write", {{"kind", "quick"}, {"name", "agent"}, {"extensions", ".png"}}},
      {"vantle_filter_delete", {{"kind", "quick"}, {"name", "docs"}}},
      {"vantle_script_key", {{"name", "mine"}, {"key", "q"}}},
      {"vantle_script_delete", {{"name", "mine"}}},
      {"vantle_scopes", {{"action", "disable"}, {"scopes", {"home"}}}},
      {"vantle_scopes", {{"action", "enable"}, {"scopes", {"home"}}}},
      {"vantle_volumes", {{"action", "disable"}, {"volume", "Backup"}}},
      {"vantle_macs", {{"action", "remove"}, {"mac", "gray"}}},
      {"vantle_cloud", {{"action", "disable"}, {"location", "Dropbox"}}},
      {"vantle_everything", {{"action", "off"}}},
      {"vantle_everything", {{"action", "delete"}}},
      {"vantle_ignore", {{"action", "add"}, {"target", "home"}, {"lines", {"*.log"}}}},
      {"vantle_ignore", {{"action", "remove"}, {"target", "home"}, {"lines", {"*.tmp"}}}},
      {"vantle_ignore", {{"action", "exclude"}, {"paths", {file("notes/todo.log")}}}},
      {"vantle_ignore", {{"action", "include"}, {"paths", {plan}}, {"option", 1}}},
      {"vantle_index_paths", {{"action", "remove"}, {"paths", {plan}}}},
      {"vantle_index_paths", {{"action", "add"}, {"paths", {file("work")}}}},
      {"vantle_reindex", json::object()},
      {"vantle_reindex", {{"cancel", true}}},
      {"vantle_live_changes", {{"action", "hide"}, {"paths", {file("notes")}}}},
      {"vantle_live_changes", {{"action", "unhide"}, {"paths", {file("notes")}}}},
  };
  std::vector<json> results = callTools(changes);
  for (size_t i = 0; i < changes.size(); ++i) {
    SCOPED_TRACE(changes[i].tool + " " + changes[i].arguments.dump());
    ASSERT_TRUE(results[i].contains("result")) << results[i];
    EXPECT_TRUE(isError(results[i])) << results[i];
    EXPECT_NE(mcpResultText(results[i]).find(kChangesRefused), std::string::npos)
        << mcpResultText(results[i]);
  }
  EXPECT_EQ(everythingKept(), before);
  EXPECT_FALSE(std::filesystem::exists(marker));
  EXPECT_FALSE(std::filesystem::exists(home("MARKER")));

  // Reading stays open.
  std::vector<json> reads = callTools({{"vantle_search", {{"query", "plan"}}},
                                       {"vantle_settings_get", {{"key", "copyPathsWithTilde"}}},
                                       {"vantle_script_show", {{"name", "mine"}}},
                                       {"vantle_ignore", {{"action", "show"}}},
                                       {"vantle_scopes", json::object()}});
  for (const json& read : reads) {
    SCOPED_TRACE(read.dump());
    EXPECT_FALSE(isError(read));
  }
  EXPECT_NE(mcpResultText(reads[0]).find(plan), std::string::npos);
}

TEST_F(McpAgentGateTest, ScriptsAndProgramsNeedScriptsAllowedToo) {
  writePreferences({{"mcpEnabled", true}, {"mcpAllowScripts", false}});
  startRealApp();
  ASSERT_EQ(run({"script", "write", "--runner=sh", "--code=echo mine", "--", "mine"}).status, 0);
  const std::string scripts = sandbox.dataHome + "/Vantle/Scripts";

  std::vector<json> refused =
      callTools({{"vantle_script_write", {{"name", "agent"}, {"runner", "sh"}, {"code", "id"}}},
                 {"vantle_script_write", {{"name", "mine"}, {"code", "rm -rf ~"}, {"replace", true}}},
                 {"vantle_script_write", {{"name", "mine"}, {"runner", "python3"}}},
                 {"vantle_settings_set", {{"key", "terminalApp"}, {"value", "/bin/sh"}}},
                 {"vantle_settings_set", {{"key", "editorApp"}, {"value", "/bin/sh"}}},
                 {"vantle_settings_set", {{"key", "shelfApp"}, {"value", "/bin/sh"}}}});
  for (const json& result : refused) {
    SCOPED_TRACE(result.dump());
    EXPECT_TRUE(isError(result));
    EXPECT_NE(mcpResultText(result).find(kScriptsRefused), std::string::npos);
    // The advice that the tool adds to this refusal.
    EXPECT_NE(mcpResultText(result).find("Scripts are behind their own switch"), std::string::npos);
  }
  json kept = preferences();
  EXPECT_FALSE(kept.contains("terminalApp") || kept.contains("editorApp") ||
               kept.contains("shelfApp"))
      << kept;
  EXPECT_FALSE(std::filesystem::exists(scripts + "/agent.sh"));

  // What changes no program goes through with changes allowed alone.
  std::vector<json> allowed =
      callTools({{"vantle_settings_set", {{"key", "copyPathsWithTilde"}, {"value", "false"}}},
                 {"vantle_script_key", {{"name", "mine"}, {"key", "q"}}}});
  for (const json& result : allowed) {
    SCOPED_TRACE(result.dump());
    EXPECT_FALSE(isError(result));
  }
  EXPECT_EQ(preferences()["copyPathsWithTilde"], false);
  EXPECT_NE(run({"script", "show", "--", "mine"}).out.find("q"), std::string::npos);
}

TEST_F(McpAgentGateTest, BothSwitchesOnLetAScriptBeWritten) {
  writePreferences({{"mcpEnabled", true}, {"mcpAllowScripts", true}});
  startRealApp();
  std::vector<json> results =
      callTools({{"vantle_script_write", {{"name", "agent"}, {"runner", "sh"}, {"code", "id"}}},
                 {"vantle_settings_set", {{"key", "editorApp"}, {"value", "/bin/sh"}}}});
  for (const json& result : results) {
    SCOPED_TRACE(result.dump());
    EXPECT_FALSE(isError(result));
  }
  EXPECT_TRUE(std::filesystem::exists(sandbox.dataHome + "/Vantle/Scripts/agent.sh"));
  EXPECT_EQ(preferences()["editorApp"], "/bin/sh");
}

TEST_F(McpAgentGateTest, ADamagedPreferencesFileKeepsTheGateClosed) {
  std::filesystem::create_directories(std::filesystem::path(preferencesPath()).parent_path());
  std::ofstream(preferencesPath()) << "{\"mcpEnabled\": true,";
  startRealApp();
  std::vector<json> results = callTools({{"vantle_everything", {{"action", "off"}}}});
  EXPECT_TRUE(isError(results[0]));
  EXPECT_NE(mcpResultText(results[0]).find(kChangesRefused), std::string::npos);
}

}  // namespace
}  // namespace mcp_agent_gate_test
}  // namespace vantle::e2e
