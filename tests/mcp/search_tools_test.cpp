// Tests of the search and index tools' command lines: the words each set of arguments becomes,
// the deadline it runs with, and the checks made before anything runs.
#include <gtest/gtest.h>

#include "mcp/arguments.hpp"
#include "mcp/tool_table.hpp"
#include "tests/mcp/fake_command_line.hpp"

namespace vantle::mcp {
namespace search_tools_test {
namespace {

using testing::FakeCommandLine;

// One row of the table: a call to a tool, and the one command line it has to become. Both tests
// here are driven by such tables, so a new case is a new row and no new code.
struct LineCase {
  const char* tool;
  // Kept as JSON text and parsed in the test, so a row can tell a true from a "yes". The two
  // differ: for vantle_reindex "rebuild": "yes" adds --rebuild, while "wait": "yes" adds nothing
  // and only a real true gives --wait.
  const char* args;
  // Compared whole and in order, so moving an option fails the row. Text from the caller that
  // could pass for an option is either joined to its option, as in --scope=--help, or put after
  // "--", as with the query "-x".
  Words words;
  // The rows expect 30 unless the call may take longer. A search gets 100 when its query holds a
  // dm: or !CONTENT: term or a bracketed word, and 160 when "everything" is true. For
  // vantle_live_changes the wait is added to the 30: 3.0 gives 33, and 900 is cut to 600 and gives
  // 630.
  int timeoutSeconds;
};

// Takes its rows from the instantiation below, which has to name this same class. Each row runs as
// a test of its own, numbered by its place in the list, so a row put in the middle shifts the
// numbers of those after it.
class SearchToolsTest : public ::testing::TestWithParam<LineCase> {};

TEST_P(SearchToolsTest, RunsTheCommandLineWithItsDeadline) {
  const LineCase& c = GetParam();
  // Has to exist before the handler is called, since it records the line in place of a real run.
  FakeCommandLine command;
  // An empty JSON object, so a handler that asked for --json gets output it can parse.
  command.out = "{}";
  const MCPTool* tool = findTool(c.tool);
  // Stops a row with a misspelled tool name here, before the null pointer is used.
  ASSERT_NE(tool, nullptr);
  // Calls the handler itself and not the server's tools/call, so the server's own check for
  // required arguments plays no part.
  tool->handler(Json::parse(c.args));
  // One call must run exactly one command; the ASSERT also keeps the index below within range.
  ASSERT_EQ(command.lines.size(), 1u);
  EXPECT_EQ(command.lines[0], c.words);
  EXPECT_EQ(command.lastTimeoutSeconds(), c.timeoutSeconds);
}

// Rows that look alike mark the edges of a rule. "a] [b" and "xdm:today" resemble the slow queries
// but keep the short deadline, and a waitSeconds of -5 or "10" adds no --for. An empty quickFilter
// is still passed on, as an empty word after its option.
INSTANTIATE_TEST_SUITE_P(
    Tools, SearchToolsTest,
    ::testing::Values(
        LineCase{"vantle_search", R"({"query": "notes"})", {"search", "--json", "--", "notes"}, 30},
        LineCase{"vantle_search",
                 R"({"query": "-x", "everything": true})",
                 {"search", "--everything", "--json", "--", "-x"},
                 160},
        LineCase{"vantle_search",
                 R"({"query": "dm:today notes"})",
                 {"search", "--json", "--", "dm:today notes"},
                 100},
        LineCase{"vantle_search",
                 R"({"query": "x !CONTENT:paid"})",
                 {"search", "--json", "--", "x !CONTENT:paid"},
                 100},
        LineCase{"vantle_search",
                 R"({"query": "invoice [client]"})",
                 {"search", "--json", "--", "invoice [client]"},
                 100},
        LineCase{"vantle_search", R"({"query": "a] [b"})", {"search", "--json", "--", "a] [b"}, 30},
        LineCase{"vantle_search",
                 R"({"query": "xdm:today", "everything": "yes"})",
                 {"search", "--everything", "--json", "--", "xdm:today"},
                 30},
        LineCase{"vantle_search",
                 R"({"query": "q", "count": 5, "suffix": ".png .jpg", "folders": ["~/a", "b"],
                     "dirsOnly": true, "allDrives": true, "searchBar": "yes", "readAll": true,
                     "mode": "exact", "quickFilter": "Images", "folderFilter": "Work",
                     "mac": "gray", "scopes": ["home", "library"]})",
                 {"search", "--count=5", "--suffix=.png .jpg", "--folders=~/a,b", "--dirs-only",
                  "--all-drives", "--search-bar", "--read-all", "--mode=exact",
                  "--quick-filter=Images", "--folder-filter=Work", "--mac=gray", "--scope", "home",
                  "library", "--json", "--", "q"},
                 30},
        // A scope that looks like an option is joined to it, so it stays a scope.
        LineCase{
            "vantle_search",
            R"({"query": "q", "scopes": ["home", "--help", "root"]})",
            {"search", "--scope", "home", "--scope=--help", "--scope", "root", "--json", "--", "q"},
            30},
        LineCase{"vantle_index_status", "{}", {"status", "--json"}, 30},
        LineCase{"vantle_reindex", "{}", {"reindex"}, 30},
        LineCase{"vantle_reindex",
                 R"({"scopes": ["home", "/media/me/Backup"], "rebuild": "yes", "cancel": true,
                     "everything": true, "wait": true})",
                 {"reindex", "--scope", "home", "/media/me/Backup", "--rebuild", "--cancel",
                  "--everything", "--wait"},
                 600},
        LineCase{"vantle_reindex", R"({"wait": "yes"})", {"reindex"}, 30},
        LineCase{"vantle_index_paths",
                 R"({"action": "add", "paths": ["/a", "--help"]})",
                 {"index", "add", "--", "/a", "--help"},
                 30},
        LineCase{"vantle_index_paths",
                 R"({"action": "has", "paths": "/a", "scopes": ["home", "-x"]})",
                 {"index", "has", "--scope=home", "--scope=-x", "--", "/a"},
                 30},
        LineCase{"vantle_recents", R"({"count": 3})", {"recents", "--count=3"}, 30},
        LineCase{"vantle_open", R"({"paths": ["/a"]})", {"open", "--", "/a"}, 30},
        LineCase{"vantle_open",
                 R"({"paths": ["/a"], "how": "reveal"})",
                 {"open", "--reveal", "--", "/a"},
                 30},
        LineCase{"vantle_everything", "{}", {"everything", "status", "--json"}, 30},
        LineCase{"vantle_everything", R"({"action": "off"})", {"everything", "off", "--json"}, 30},
        // Paths of explain go after "--" too: a path named like an option stays a path.
        LineCase{"vantle_explain_path",
                 R"({"paths": ["/a", "-x"]})",
                 {"explain", "--json", "--", "/a", "-x"},
                 30},
        LineCase{"vantle_live_changes", "{}", {"changes", "list", "--json"}, 30},
        LineCase{"vantle_live_changes",
                 R"({"waitSeconds": 900, "since": 60, "count": 10, "all": true})",
                 {"changes", "list", "--since=60", "--count=10", "--all", "--for=600.0", "--json"},
                 630},
        LineCase{"vantle_live_changes",
                 R"({"waitSeconds": 3.0})",
                 {"changes", "list", "--for=3.0", "--json"},
                 33},
        LineCase{
            "vantle_live_changes", R"({"waitSeconds": -5})", {"changes", "list", "--json"}, 30},
        LineCase{
            "vantle_live_changes", R"({"waitSeconds": "10"})", {"changes", "list", "--json"}, 30},
        LineCase{"vantle_live_changes",
                 R"({"action": "hide", "paths": ["/var/log/x"]})",
                 {"changes", "hide", "--json", "--", "/var/log/x"},
                 30},
        LineCase{
            "vantle_live_changes", R"({"action": "hidden"})", {"changes", "hidden", "--json"}, 30},
        LineCase{"vantle_explain_search",
                 R"({"query": "-q", "path": "/a b", "mode": "fuzzy", "count": 15, "suffix": ".md",
                     "folders": ["x"], "dirsOnly": true, "allDrives": true, "quickFilter": "",
                     "folderFilter": "F", "scopes": ["home"]})",
                 {"why", "--path=/a b", "--mode=fuzzy", "--count=15", "--suffix=.md", "--folders=x",
                  "--dirs-only", "--all-drives", "--quick-filter", "", "--folder-filter=F",
                  "--scope", "home", "--json", "--", "-q"},
                 60}));

// One row for a call that the handler itself must turn down.
struct RefusalCase {
  const char* tool;
  const char* args;
  // The whole message, compared exactly, so a change to the list of allowed values has to be made
  // here too.
  const char* message;
};

// A separate class because a parameterized fixture has one row type.
class SearchToolChecksTest : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(SearchToolChecksTest, RefusesBeforeRunningAnything) {
  const RefusalCase& c = GetParam();
  // Nothing should run, but a command run by mistake is then recorded and fails the last check.
  FakeCommandLine command;
  try {
    // The result of findTool is used at once, so a row must name a tool that exists.
    findTool(c.tool)->handler(Json::parse(c.args));
    // Reached only if the handler returns. Without it, a handler that quietly did nothing would
    // pass.
    ADD_FAILURE() << "no failure";
  } catch (const VantleMCPError& error) {
    // Other exception types are not caught here, and GoogleTest reports them as failures.
    EXPECT_EQ(error.message(), c.message);
  }
  // Stands after the try block so that it is checked whether or not the handler threw.
  EXPECT_TRUE(command.lines.empty());
}

// A null is not the same as a missing value: "how": null is refused, while leaving "how" out opens
// the path. A list holding only an empty text counts as no paths.
INSTANTIATE_TEST_SUITE_P(
    Tools, SearchToolChecksTest,
    ::testing::Values(
        RefusalCase{"vantle_index_paths", R"({"action": "list", "paths": ["/a"]})",
                    "action must be add, remove or has"},
        RefusalCase{"vantle_index_paths", R"({"action": "add", "paths": [""]})", "no paths given"},
        RefusalCase{"vantle_open", R"({"how": "finder", "paths": ["/a"]})",
                    "how must be open, reveal, terminal, editor or shelve"},
        RefusalCase{"vantle_open", R"({"how": null, "paths": ["/a"]})",
                    "how must be open, reveal, terminal, editor or shelve"},
        RefusalCase{"vantle_everything", R"({"action": "wipe"})",
                    "action must be status, on, off or delete"},
        RefusalCase{"vantle_explain_path", R"({"paths": []})", "no paths given"},
        RefusalCase{"vantle_live_changes", R"({"action": "clear"})",
                    "action must be list, hide, unhide or hidden"},
        RefusalCase{"vantle_live_changes", R"({"action": "unhide"})", "no paths given"}));

}  // namespace
}  // namespace search_tools_test
}  // namespace vantle::mcp
