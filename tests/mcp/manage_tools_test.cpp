// Tests of the settings and management tools' command lines: the words each set of arguments
// becomes, the deadline it runs with, the checks made before anything runs, and the include that
// asks the user which way to bring a path back.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>

#include "logs/log_settings.hpp"
#include "logs/log_tool.hpp"
#include "mcp/arguments.hpp"
#include "mcp/server_state.hpp"
#include "mcp/tool_table.hpp"
#include "tests/mcp/fake_command_line.hpp"
#include "tests/support/sandbox.hpp"

namespace vantle::mcp {
namespace manage_tools_test {
namespace {

using testing::FakeCommandLine;

// One row of the tables below: a tool call and the exact command line it must become. The words
// are compared in order, so moving an option in a tool's command line breaks its rows even where
// the command would read it the same way.
struct LineCase {
  const char* tool;
  const char* args;
  Words words;
  int timeoutSeconds;
};

// The tool and its arguments on one line, as the test's name.
void PrintTo(const LineCase& c, std::ostream* out) {
  *out << c.tool << " " << Json::parse(c.args).dump();
}

// Runs a tool's handler directly, without the server around it. A misspelt tool name throws with
// that name in the message, so the test fails there and not on a null pointer.
ToolOutput call(const char* tool, const std::string& args) {
  const MCPTool* found = findTool(tool);
  if (found == nullptr) throw std::logic_error(std::string("no tool ") + tool);
  return found->handler(Json::parse(args));
}

// Shared by the suites below, each of which covers one group of tools. To cover a new argument,
// add a row to its suite.
class ManageToolsTest : public ::testing::TestWithParam<LineCase> {};

TEST_P(ManageToolsTest, RunsTheCommandLineWithItsDeadline) {
  const LineCase& c = GetParam();
  FakeCommandLine command;
  // An empty JSON object, so that a tool that reads the command's output as JSON has something
  // valid to parse.
  command.out = "{}";
  call(c.tool, c.args);
  // This has to stop the test on failure, since the next line reads the first entry. It also shows
  // that the tool ran one command and no more.
  ASSERT_EQ(command.lines.size(), 1u);
  EXPECT_EQ(command.lines[0], c.words);
  // The deadline is read while the command runs, when a little of it has already passed. Rounding
  // hides that: 29,990 milliseconds left gives (29,990 + 500) / 1000 = 30.
  EXPECT_EQ(command.lastTimeoutSeconds(), c.timeoutSeconds);
}

// What the caller supplies comes after "--", so a key such as "--help" or a value such as "--" is
// taken as plain text and not as an option. Values are turned into text on the way: false becomes
// "false" and 3 becomes "3".
INSTANTIATE_TEST_SUITE_P(
    Settings, ManageToolsTest,
    ::testing::Values(
        LineCase{"vantle_ui_settings", "{}", {"settings", "ui", "--json"}, 30},
        LineCase{"vantle_settings_schema", "{}", {"settings", "schema", "--json"}, 30},
        LineCase{"vantle_settings_schema",
                 R"({"query": "buttons under the results"})",
                 {"settings", "schema", "--json", "--", "buttons under the results"},
                 30},
        // Only a text narrows the schema: a number, or an empty text, asks for all of it.
        LineCase{"vantle_settings_schema", R"({"query": 5})", {"settings", "schema", "--json"}, 30},
        LineCase{
            "vantle_settings_schema", R"({"query": ""})", {"settings", "schema", "--json"}, 30},
        LineCase{"vantle_settings_schema",
                 R"({"query": "-x"})",
                 {"settings", "schema", "--json", "--", "-x"},
                 30},
        LineCase{"vantle_settings_get",
                 R"({"key": "showDockIcon"})",
                 {"settings", "get", "--json", "--", "showDockIcon"},
                 30},
        LineCase{"vantle_settings_get",
                 R"({"key": "--help"})",
                 {"settings", "get", "--json", "--", "--help"},
                 30},
        LineCase{"vantle_settings_set",
                 R"({"key": "showDockIcon", "value": false})",
                 {"settings", "set", "--json", "--", "showDockIcon", "false"},
                 30},
        LineCase{"vantle_settings_set",
                 R"({"key": "-k", "value": 3})",
                 {"settings", "set", "--json", "--", "-k", "3"},
                 30},
        LineCase{"vantle_settings_set",
                 R"({"key": "editorApp", "value": "--"})",
                 {"settings", "set", "--json", "--", "editorApp", "--"},
                 30}));

// A missing action means "list" for these tools. Empty entries are dropped, so ["home", "-x", ""]
// gives two words, and when nothing is left to pass, the "--" is left out too, as in disabling an
// empty list of scopes. Numbers such as 7200 are passed as text.
INSTANTIATE_TEST_SUITE_P(
    Places, ManageToolsTest,
    ::testing::Values(
        LineCase{"vantle_scopes", "{}", {"scope", "list", "--json"}, 30},
        LineCase{"vantle_scopes",
                 R"({"action": "enable", "scopes": ["home", "-x", ""]})",
                 {"scope", "enable", "--json", "--", "home", "-x"},
                 30},
        LineCase{"vantle_scopes",
                 R"({"action": "disable", "scopes": []})",
                 {"scope", "disable", "--json"},
                 30},
        LineCase{"vantle_volumes",
                 R"({"action": "interval", "volume": "Backup", "seconds": 7200})",
                 {"volume", "interval", "--json", "--", "Backup", "7200"},
                 30},
        LineCase{"vantle_volumes", "{}", {"volume", "list", "--json"}, 30},
        // Each action reads its own value argument and leaves the others alone.
        LineCase{"vantle_volumes",
                 R"({"action": "icon", "volume": "Backup", "symbol": "camera", "seconds": 5,
                     "mode": "everything"})",
                 {"volume", "icon", "--json", "--", "Backup", "camera"},
                 30},
        LineCase{"vantle_volumes",
                 R"({"action": "watcher-scope", "volume": "/Volumes/Share", "mode": "everything",
                     "symbol": "camera", "seconds": 5})",
                 {"volume", "watcher-scope", "--json", "--", "/Volumes/Share", "everything"},
                 30},
        LineCase{"vantle_volumes",
                 R"({"action": "enable", "volume": "-Backup", "symbol": "camera"})",
                 {"volume", "enable", "--json", "--", "-Backup"},
                 30},
        LineCase{"vantle_volumes",
                 R"({"action": "interval", "volume": "", "seconds": 3600})",
                 {"volume", "interval", "--json", "--", "3600"},
                 30},
        LineCase{"vantle_macs", "{}", {"mac", "list", "--json"}, 30},
        LineCase{"vantle_macs",
                 R"({"action": "add", "mac": "https://gray.example/pair/abc"})",
                 {"mac", "add", "--json", "--", "https://gray.example/pair/abc"},
                 30},
        LineCase{
            "vantle_macs", R"({"action": "remove", "mac": ""})", {"mac", "remove", "--json"}, 30},
        LineCase{"vantle_cloud", R"({"action": "refresh"})", {"cloud", "refresh", "--json"}, 30},
        LineCase{"vantle_cloud",
                 R"({"action": "enable", "location": "-me@example.com"})",
                 {"cloud", "enable", "--json", "--", "-me@example.com"},
                 30}));

// Showing the rules has 30 seconds, while the actions that change them have 60. Options stand
// before "--json" and the caller's texts after "--", where a further "--" or "--json" is just
// another line. An include takes the first path alone, so ["/a", "/b"] runs with "/a". Its option
// may be a whole number or a text of one: "+3" becomes 3, and -1 is passed on for the command to
// judge.
INSTANTIATE_TEST_SUITE_P(
    Ignore, ManageToolsTest,
    ::testing::Values(
        LineCase{"vantle_ignore", "{}", {"ignore", "show", "--json"}, 30},
        LineCase{"vantle_ignore",
                 R"({"action": "show", "target": "home"})",
                 {"ignore", "show", "--json", "--", "home"},
                 30},
        LineCase{"vantle_ignore",
                 R"({"action": "add", "target": "home", "lines": ["*.log", "!keep.log"]})",
                 {"ignore", "add", "--json", "--", "home", "*.log", "!keep.log"},
                 60},
        LineCase{"vantle_ignore",
                 R"({"action": "add", "target": "home", "lines": ["*.log"], "reindex": false})",
                 {"ignore", "add", "--no-reindex", "--json", "--", "home", "*.log"},
                 60},
        // Only the boolean false holds the reindex back.
        LineCase{"vantle_ignore",
                 R"({"action": "remove", "target": "home", "lines": "*.log", "reindex": "false"})",
                 {"ignore", "remove", "--json", "--", "home", "*.log"},
                 60},
        LineCase{"vantle_ignore",
                 R"({"action": "remove", "target": "home", "lines": ["a"], "reindex": true})",
                 {"ignore", "remove", "--json", "--", "home", "a"},
                 60},
        LineCase{"vantle_ignore",
                 R"({"action": "add", "target": "--help", "lines": ["-x", "--", "--json"]})",
                 {"ignore", "add", "--json", "--", "--help", "-x", "--", "--json"},
                 60},
        LineCase{"vantle_ignore",
                 R"({"action": "exclude", "paths": ["/a", "-b"]})",
                 {"ignore", "exclude", "--json", "--", "/a", "-b"},
                 60},
        LineCase{"vantle_ignore",
                 R"({"action": "include", "paths": ["/a", "/b"], "option": 2})",
                 {"ignore", "include", "--option=2", "--json", "--", "/a"},
                 60},
        LineCase{"vantle_ignore",
                 R"({"action": "include", "paths": "-a", "option": "+3"})",
                 {"ignore", "include", "--option=3", "--json", "--", "-a"},
                 60},
        LineCase{"vantle_ignore",
                 R"({"action": "include", "paths": ["/a"], "option": -1})",
                 {"ignore", "include", "--option=-1", "--json", "--", "/a"},
                 60}));

// Each argument that is given becomes an option, and the filter's name comes last, after "--". A
// value joined with "=" cannot be mistaken for an option, which is why rawQuery may be "--help".
// The folders are joined with commas, so ["/a", "b"] becomes "/a,b". An empty text is passed as a
// separate empty word, as for "prepend", and so is the missing kind when a filter is deleted.
INSTANTIATE_TEST_SUITE_P(
    Filters, ManageToolsTest,
    ::testing::Values(
        LineCase{"vantle_filter_list", "{}", {"filter", "list", "--json"}, 30},
        LineCase{"vantle_filter_list",
                 R"({"kind": "-x"})",
                 {"filter", "list", "--kind=-x", "--json"},
                 30},
        LineCase{"vantle_filter_write",
                 R"({"kind": "quick", "name": "Images", "rename": "Pics", "folders": ["/a", "b"],
                     "extensions": ".png .jpg", "exclude": "-raw", "match": "files",
                     "prepend": "", "append": "x", "rawQuery": "--help", "maxDepth": -1,
                     "key": "i", "icon": "photo", "hue": 0.5, "autoOff": "1h 30m",
                     "onByDefault": false})",
                 {"filter",
                  "write",
                  "--kind=quick",
                  "--rename=Pics",
                  "--folders=/a,b",
                  "--extensions=.png .jpg",
                  "--exclude=-raw",
                  "--match=files",
                  "--prepend",
                  "",
                  "--append=x",
                  "--raw-query=--help",
                  "--max-depth=-1",
                  "--key=i",
                  "--icon=photo",
                  "--hue=0.5",
                  "--auto-off=1h 30m",
                  "--on-by-default=false",
                  "--json",
                  "--",
                  "Images"},
                 30},
        // Named but empty, the folders are cleared; not named, they are left as they are. The
        // empty value is a word of its own: "--folders=" would take the next word as its value.
        LineCase{"vantle_filter_write",
                 R"({"kind": "folder", "name": "Work", "folders": []})",
                 {"filter", "write", "--kind=folder", "--folders", "", "--json", "--", "Work"},
                 30},
        LineCase{"vantle_filter_write",
                 R"({"kind": "folder", "name": "Work", "folders": null, "onByDefault": true})",
                 {"filter", "write", "--kind=folder", "--folders", "", "--on-by-default=true",
                  "--json", "--", "Work"},
                 30},
        LineCase{"vantle_filter_write",
                 R"({"kind": "folder", "name": "-w", "folders": ["-a"]})",
                 {"filter", "write", "--kind=folder", "--folders=-a", "--json", "--", "-w"},
                 30},
        LineCase{"vantle_filter_write",
                 R"({"kind": "quick", "name": "Docs"})",
                 {"filter", "write", "--kind=quick", "--json", "--", "Docs"},
                 30},
        // The kind is the command's to check here.
        LineCase{"vantle_filter_delete",
                 R"({"kind": "smart", "name": "-n"})",
                 {"filter", "delete", "--kind=smart", "--json", "--", "-n"},
                 30},
        LineCase{"vantle_filter_delete",
                 R"({"name": "Work"})",
                 {"filter", "delete", "--kind", "", "--json", "--", "Work"},
                 30}));

// Two kinds of boolean meet in vantle_script_write. "replace" is a bare flag, present when true
// and absent when false. The others carry their value, so false is sent as "--dirs-only=false" and
// differs from not naming the argument at all. "sequential" shows that a text is passed on
// unchanged for the command to read. Empty code is still sent, as an empty word. A shortcut reset
// without a name has no "--" and no further words.
INSTANTIATE_TEST_SUITE_P(
    ScriptsAndShortcuts, ManageToolsTest,
    ::testing::Values(
        LineCase{"vantle_script_list", "{}", {"script", "list", "--json"}, 30},
        LineCase{"vantle_script_show",
                 R"({"name": "-zip"})",
                 {"script", "show", "--json", "--", "-zip"},
                 30},
        LineCase{"vantle_script_write",
                 R"({"name": "zip", "runner": "zsh", "code": "-rf \"$@\"", "description": "Zip",
                     "key": "z", "extensions": "none", "minFiles": 1, "maxFiles": 0,
                     "filesOnly": true, "dirsOnly": false, "confirm": false, "sequential": "yes",
                     "showOutput": true, "replace": true})",
                 {"script", "write", "--runner=zsh", "--code=-rf \"$@\"", "--description=Zip",
                  "--key=z", "--extensions=none", "--min-files=1", "--max-files=0",
                  "--files-only=true", "--dirs-only=false", "--confirm=false", "--sequential=yes",
                  "--show-output=true", "--replace", "--json", "--", "zip"},
                 30},
        LineCase{"vantle_script_write",
                 R"({"name": "zip", "code": "", "replace": false})",
                 {"script", "write", "--code", "", "--json", "--", "zip"},
                 30},
        LineCase{"vantle_script_key",
                 R"({"name": "zip", "key": "none"})",
                 {"script", "key", "--json", "--", "zip", "none"},
                 30},
        LineCase{"vantle_script_delete",
                 R"({"name": "--help"})",
                 {"script", "delete", "--json", "--", "--help"},
                 30},
        LineCase{"vantle_shortcuts", "{}", {"shortcut", "list", "--json"}, 30},
        LineCase{"vantle_shortcuts",
                 R"({"action": "set", "name": "showInFinder", "shortcut": "cmd+shift+e"})",
                 {"shortcut", "set", "--json", "--", "showInFinder", "cmd+shift+e"},
                 30},
        LineCase{"vantle_shortcuts",
                 R"({"action": "set", "name": "-x", "shortcut": "--"})",
                 {"shortcut", "set", "--json", "--", "-x", "--"},
                 30},
        LineCase{"vantle_shortcuts", R"({"action": "reset"})", {"shortcut", "reset", "--json"}, 30},
        LineCase{"vantle_shortcuts",
                 R"({"action": "reset", "name": "sortByName"})",
                 {"shortcut", "reset", "--json", "--", "sortByName"},
                 30}));

// A call that must be refused, with the full text of the error. The message is compared as a
// whole, so rewording one in a tool means changing its row here.
struct RefusalCase {
  const char* tool;
  const char* args;
  const char* message;
};

// GoogleTest finds this by the type of its argument and uses it to show the parameter. Without it
// a failing row would be shown as raw bytes.
void PrintTo(const RefusalCase& c, std::ostream* out) {
  *out << c.tool << " " << Json::parse(c.args).dump();
}

class ManageToolChecksTest : public ::testing::TestWithParam<RefusalCase> {};

// The last check is the point of the test: a refusal that came after a command had run would show
// the right message but could already have changed something.
TEST_P(ManageToolChecksTest, RefusesBeforeRunningAnything) {
  const RefusalCase& c = GetParam();
  FakeCommandLine command;
  command.out = "{}";
  try {
    call(c.tool, c.args);
    // Reached when the tool returns normally. Without it such a row would fail just on the
    // recorded command lines, or pass if none had run.
    ADD_FAILURE() << "no failure";
  } catch (const VantleMCPError& error) {
    EXPECT_EQ(error.message(), c.message);
  }
  EXPECT_TRUE(command.lines.empty());
}

// Actions are compared exactly, so "ON" is refused, and so are a boolean and a list holding "on".
// A null action is refused as well, although leaving the action out lists the scopes. Lines that
// are all empty count as no lines: [""] gets the same message as []. That message starts with the
// action, so add and remove differ in their first word.
INSTANTIATE_TEST_SUITE_P(
    Tools, ManageToolChecksTest,
    ::testing::Values(
        RefusalCase{"vantle_debug_logs", "{}", "action must be on, off or status"},
        RefusalCase{"vantle_debug_logs", R"({"action": "ON"})", "action must be on, off or status"},
        RefusalCase{"vantle_debug_logs", R"({"action": true})", "action must be on, off or status"},
        RefusalCase{"vantle_debug_logs", R"({"action": ["on"]})",
                    "action must be on, off or status"},
        RefusalCase{"vantle_scopes", R"({"action": "wipe"})",
                    "action must be list, enable or disable"},
        RefusalCase{"vantle_scopes", R"({"action": null})",
                    "action must be list, enable or disable"},
        RefusalCase{"vantle_volumes", R"({"action": "eject", "volume": "Backup"})",
                    "action must be list, enable, disable, follow, unfollow, skip-reindex, "
                    "interval, icon, index-hidden, skip-hidden, watcher-scope or remove"},
        RefusalCase{"vantle_macs", R"({"action": "pair", "mac": "gray"})",
                    "action must be list, discover, add, remove, enable, disable, every-search or "
                    "filter-only"},
        RefusalCase{"vantle_cloud", R"({"action": "sync"})",
                    "action must be list, enable, disable or refresh"},
        RefusalCase{"vantle_ignore", R"({"action": "list"})",
                    "action must be show, add, remove, exclude or include"},
        RefusalCase{"vantle_ignore", R"({"action": "add", "target": "home", "lines": []})",
                    "add needs a target and one or more lines"},
        RefusalCase{"vantle_ignore", R"({"action": "add", "target": "home", "lines": [""]})",
                    "add needs a target and one or more lines"},
        RefusalCase{"vantle_ignore", R"({"action": "remove", "lines": ["*.log"]})",
                    "remove needs a target and one or more lines"},
        RefusalCase{"vantle_ignore", R"({"action": "exclude", "paths": []})", "no paths given"},
        RefusalCase{"vantle_ignore", R"({"action": "include", "option": 1})", "no paths given"},
        RefusalCase{"vantle_filter_write", R"({"kind": "smart", "name": "x"})",
                    "kind must be quick or folder"},
        RefusalCase{"vantle_filter_write", R"({"name": "x"})", "kind must be quick or folder"},
        RefusalCase{"vantle_shortcuts", R"({"action": "set", "name": "showInFinder"})",
                    "set needs a name and a shortcut"},
        RefusalCase{"vantle_shortcuts", R"({"action": "set", "name": "", "shortcut": "cmd+e"})",
                    "set needs a name and a shortcut"},
        RefusalCase{"vantle_shortcuts", R"({"action": "clear"})",
                    "action must be list, set or reset"}));

// Folders of a filter have "~" expanded, as paths of the other tools do.
TEST(ManageToolsFoldersTest, ExpandsTheHomeFolder) {
  const char* previous = std::getenv("HOME");
  // The value is copied because the pointer from getenv may no longer be valid once setenv has
  // changed the variable.
  std::optional<std::string> kept = previous ? std::optional<std::string>(previous) : std::nullopt;
  ::setenv("HOME", "/home/tester", 1);
  FakeCommandLine command;
  command.out = "{}";
  call("vantle_filter_write", R"({"kind": "folder", "name": "Work", "folders": ["~/Work", "~"]})");
  // HOME is put back before the checks, because a failed ASSERT leaves the function at once. If it
  // was not set before, it is removed again and not left as an empty text, which is a different
  // state.
  if (kept) {
    ::setenv("HOME", kept->c_str(), 1);
  } else {
    ::unsetenv("HOME");
  }
  ASSERT_EQ(command.lines.size(), 1u);
  // Word 3 follows "filter", "write" and "--kind=folder". Both entries are expanded before they
  // are joined with the comma.
  EXPECT_EQ(command.lines[0][3], "--folders=/home/tester/Work,/home/tester");
}

// An explain report with the ways to include its first path.
std::string explainReport(int ways) {
  // The options are numbered from 0, so a report with 2 ways holds "way 0" and "way 1", and the
  // only way of a report with 1 has index 0.
  Json options = Json::array();
  for (int i = 0; i < ways; ++i) {
    options.push_back({{"index", i}, {"title", "way " + std::to_string(i)}, {"summary", "s"}});
  }
  // The additional pair of braces around the object makes "paths" a list with one entry. Without
  // it "paths" would be the object itself.
  return Json{{"paths", {{{"path", "/a"}, {"options", options}}}}}.dump();
}

// Without a usable option the include looks the ways up first; with only one there is nothing to
// ask, and that one is taken.
TEST(ManageToolsIncludeTest, WithoutAUsableOptionTakesTheOnlyWay) {
  // Each text is spliced in after the paths, so it brings its own comma, and the first one leaves
  // the option out. The number 2.0 and the text " 2" do not count as whole numbers here, although
  // 2 and "+3" do in the tables above.
  for (const char* option : {"", R"(, "option": 2.0)", R"(, "option": " 2")",
                             R"(, "option": "two")", R"(, "option": null)"}) {
    SCOPED_TRACE(option);
    FakeCommandLine command;
    command.out = explainReport(1);
    call("vantle_ignore",
         std::string(R"({"action": "include", "paths": ["/a", "/b"])") + option + "}");
    // Two commands, the look-up and the include. The agent switch is not checked in between, as no
    // question is put to the user.
    ASSERT_EQ(command.lines.size(), 2u);
    EXPECT_EQ(command.lines[0].front(), "explain");
    // The 0 comes from the report and not from the caller's option, which was set aside even where
    // it looked like 2.
    EXPECT_EQ(command.lines[1], (Words{"ignore", "include", "--option=0", "--json", "--", "/a"}));
    // This is the deadline of the include, the last command to run.
    EXPECT_EQ(command.lastTimeoutSeconds(), 60);
  }
}

// When the question ends the call (here no client can be asked), its text is the result and the
// include never runs.
TEST(ManageToolsIncludeTest, AQuestionThatEndsTheCallRunsNothing) {
  // Starts from an empty session, so that no call or client mode set by an earlier test can make a
  // question possible.
  session() = Session{};
  FakeCommandLine command;
  // The switch is reported as on, so a refusal by the gate cannot be the reason why the include
  // does not run. Two ways are offered because a single one would be taken without asking.
  command.respond = [](const Words& words) {
    return words.front() == "mcp" ? R"({"ok": true, "mcp": {"enabled": true}})" : explainReport(2);
  };
  ToolOutput output = call("vantle_ignore", R"({"action": "include", "paths": ["/a"]})");
  ASSERT_TRUE(output.isText());
  // "way 1" is the title of the second option, so finding it shows that the result lists the ways.
  EXPECT_NE(output.textValue().find("way 1"), std::string::npos) << output.textValue();
  ASSERT_FALSE(command.lines.empty());
  EXPECT_EQ(command.lines[0].front(), "explain");
  // Looks at each command that ran, so the test does not depend on whether the gate was checked
  // after the look-up.
  for (const Words& line : command.lines) EXPECT_NE(line.front(), "ignore");
}

// A failed look-up ends the call with its error, and nothing is included.
TEST(ManageToolsIncludeTest, AFailedLookUpRunsNothingMore) {
  FakeCommandLine command;
  // A failed exit code with a message, as when the command cannot reach the app. The tool must
  // turn it into an error and not read the empty output as a report without options.
  command.outcome.exitCode = 1;
  command.outcome.message = "Cannot connect to Vantle app (is it running?)";
  EXPECT_THROW(call("vantle_ignore", R"({"action": "include", "paths": ["/a"]})"), VantleMCPError);
  // The look-up is the one command that ran: after the failure there is neither a gate check nor
  // an include.
  ASSERT_EQ(command.lines.size(), 1u);
  EXPECT_EQ(command.lines[0].front(), "explain");
}

// One run of the debug logs tool. The script's output and exit status decide how the change ends,
// and `fails` tells whether `text` is expected as a result or as an error.
struct LogsCase {
  const char* action;
  const char* script;  // the log tool's stand-in, run by /bin/sh in place of the password dialog
  std::string text;    // the tool's text, or the message of its error
  bool fails;
};

void PrintTo(const LogsCase& c, std::ostream* out) { *out << c.action << ": " << c.script; }

class DebugLogsTest : public ::testing::TestWithParam<LogsCase> {};

// The debug logs tool hands the checked action to the privileged change and passes its text, or
// its failure's message, back unchanged; no command line of this program runs.
TEST_P(DebugLogsTest, ReturnsWhatTheChangeSays) {
  const LogsCase& c = GetParam();
  testing::Sandbox sandbox;
  std::string logTool = sandbox.root + "/vantle-log";
  // The stream is a temporary, closed at the end of this statement, so the whole script is on disk
  // before the shell opens it.
  std::ofstream(logTool) << c.script << "\n";
  // From here on the log change runs these programs, until they are reset below.
  logs::setLogProgramsForTesting(logs::LogPrograms{"/bin/false", "/bin/sh", logTool});
  FakeCommandLine command;
  // Stays empty when the tool throws, which lets the checks tell an error from a result with an
  // empty text.
  std::optional<ToolOutput> output;
  std::string message;
  try {
    output = call("vantle_debug_logs", Json{{"action", c.action}}.dump());
  } catch (const VantleMCPError& error) {
    message = error.message();
  }
  logs::setLogProgramsForTesting(std::nullopt);
  if (c.fails) {
    EXPECT_FALSE(output.has_value());
    EXPECT_EQ(message, c.text);
  } else {
    // If the tool failed when it should not have, its error message is shown with the failure.
    ASSERT_TRUE(output.has_value()) << message;
    ASSERT_TRUE(output->isText());
    EXPECT_EQ(output->textValue(), c.text);
  }
  // The change does not go through the program's own command line, so the recorder must have seen
  // nothing.
  EXPECT_TRUE(command.lines.empty());
}

// The text expected from a status run: the arguments joined by newlines, with none at the end. It
// is built from logConfigArguments, so the row checks that the script receives those arguments, in
// order, without repeating them here.
std::string statusArguments() {
  std::string text;
  for (const std::string& argument : logs::logConfigArguments(logs::LogAction::status)) {
    // The separator goes in front of each argument but the first, so "a" and "b" give "a\nb".
    text += (text.empty() ? "" : "\n") + argument;
  }
  return text;
}

// The status script prints each argument on a line ending in a carriage return and a newline,
// while the expected text has plain newlines and none at the end, so the tool has to tidy the
// output. A silent success of "on" gives a fixed text. Exit status 126 is reported as cancelled.
// With 127 the message is the prefix followed by what the script wrote to standard error, without
// its final newline.
INSTANTIATE_TEST_SUITE_P(
    Actions, DebugLogsTest,
    ::testing::Values(LogsCase{"status", R"(printf '%s\r\n' "$@")", statusArguments(), false},
                      LogsCase{"on", "exit 0", logs::kKeptText, false},
                      LogsCase{"off", "exit 126", logs::kCancelledText, true},
                      LogsCase{"on", "echo 'not authorized' >&2; exit 127",
                               std::string(logs::kChangeFailedPrefix) + "not authorized", true}));

}  // namespace
}  // namespace manage_tools_test
}  // namespace vantle::mcp
