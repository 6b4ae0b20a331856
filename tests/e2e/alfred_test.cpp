// `vantle alfred search` and `vantle alfred reindex` end to end: one Script Filter document on
// standard output in every outcome, nothing on standard error, status 0.
#include <sys/stat.h>

#include <fstream>

#include "tests/e2e/vantle_run.hpp"

namespace vantle::e2e {
namespace alfred_test {
namespace {

using nlohmann::json;

// Fixture for the Script Filter commands. Alfred reads a single JSON document from standard
// output, so the shared check insists on exactly that, and on a silent standard error and status 0
// even when the search itself failed.
class AlfredTest : public VantleTest {
 protected:
  // Must run before the command, which reads the file at its start. The mkdir result is ignored
  // because the folder may exist already; only its last level is created, so the configuration
  // folder has to be there.
  void writePreferences(const std::string& text) {
    std::string folder = sandbox.configHome + "/com.quietforge.Vantle";
    ::mkdir(folder.c_str(), 0755);
    // The temporary stream is closed at the end of this statement, so the text is fully written
    // before a command can read it.
    std::ofstream(folder + "/preferences.json") << text;
  }

  // Runs the command and checks that it printed exactly one document and nothing else.
  json document(const std::vector<std::string>& args) {
    auto result = run(args);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_FALSE(result.out.empty());
    EXPECT_NE(result.out.back(), '\n') << "the document ends without a newline";
    EXPECT_TRUE(json::accept(result.out)) << result.out;
    // Parsing without exceptions turns bad output into a discarded value, which then fails the
    // caller's comparison instead of aborting the test.
    return json::parse(result.out, nullptr, false);
  }
};

// Calls run directly instead of the document helper, because the exact bytes matter here as well
// as the parsed content.
TEST_F(AlfredTest, SearchPrintsTheResultsCompactWithTheOpenWithApps) {
  // The terminal app has to exist on disk to be offered. The editor set below doesn't, so its alt
  // entry is expected to be invalid, with a hint to the settings.
  std::string ghostty = sandbox.root + "/Ghostty.app";
  ::mkdir(ghostty.c_str(), 0755);
  writePreferences(R"({"copyPathsWithTilde": false, "terminalApp": ")" + ghostty +
                   R"(", "editorApp": "/nonexistent/Kate", "shelfApp": "vantle://stash"})");
  // The quotes and the newline in the name check the escaping of every field that repeats the
  // path.
  std::string file = sandbox.home + "/Documents/a \"quoted\"\nname.txt";
  startApp(Reply::json(
      json({{"results", {{{"path", file}, {"isDir", false}, {"score", 9}, {"quality", 1}}}}})
          .dump()));
  // The blanks around the query are removed before it is sent, so the app is asked for "report",
  // with 40 results when no count is given.
  auto result = run({"alfred", "search", "  report\t"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(onlyRequest(), json({{"command", "search"}, {"query", "report"}, {"maxResults", 40}}));
  // Compact, with "/" as it is and no newline after the document.
  EXPECT_EQ(result.out.rfind(R"({"items":[{"arg":")" + sandbox.home + "/Documents/a", 0), 0u)
      << result.out;
  EXPECT_NE(result.out.back(), '\n');
  // The folder in the subtitle is shortened with a tilde for display, while the argument and the
  // copied text keep the full path, as copyPathsWithTilde is off.
  json item = {
      {"uid", file},
      {"type", "file:skipcheck"},
      {"title", "a \"quoted\"\nname.txt"},
      {"subtitle", "~/Documents"},
      {"arg", file},
      {"icon", {{"type", "fileicon"}, {"path", file}}},
      {"quicklookurl", file},
      {"text", {{"copy", file}, {"largetype", file}}},
      {"variables", {{"action", "open"}}},
      {"mods",
       {{"cmd",
         {{"subtitle", "Show in Finder"},
          {"arg", file},
          {"valid", true},
          {"variables", {{"action", "reveal"}}}}},
        {"alt", {{"subtitle", "Set an editor in Vantle Settings > Open With"}, {"valid", false}}},
        {"ctrl",
         {{"subtitle", "Open its folder in Ghostty"},
          {"arg", file},
          {"valid", true},
          {"variables", {{"action", "terminal"}}}}},
        {"shift",
         {{"subtitle", "Add to Vantle's stash"},
          {"arg", file},
          {"valid", true},
          {"variables", {{"action", "shelve"}}}}},
        {"fn",
         {{"subtitle", "Paste path"},
          {"arg", file},
          {"valid", true},
          {"variables", {{"action", "paste"}}}}}}},
  };
  EXPECT_EQ(json::parse(result.out), json({{"items", {item}}, {"skipknowledge", true}}));
}

// A query of blanks is empty once trimmed, and becomes a request for recent files instead of a
// search.
TEST_F(AlfredTest, AnEmptyQueryAsksForRecentFiles) {
  startApp(Reply::json(R"({"results": []})"));
  EXPECT_EQ(document({"alfred", "search", "  ", "--count", "-5"}),
            json::parse(R"({"items": [{"title": "No recent files", "subtitle": "",
                                       "valid": false}]})"));
  // The count goes to the app as it was given.
  EXPECT_EQ(onlyRequest(), json({{"command", "recents"}, {"maxResults", -5}}));
}

TEST_F(AlfredTest, NoMatchesNameTheQuery) {
  struct Case {
    std::vector<std::string> args;
    std::string title;
  };
  // After "--" a word with a dash is the query and not an option. The byte 0xFF isn't valid UTF-8,
  // which JSON requires, so the title shows the replacement character in its place.
  for (const Case& row : std::vector<Case>{
           {{"alfred", "search", "zzz"}, "No files match \"zzz\""},
           {{"alfred", "search", "--", "-x"}, "No files match \"-x\""},
           {{"alfred", "search", "a\xff\"b"}, "No files match \"a\uFFFD\"b\""},
       }) {
    // The answer has no results field at all, and that is reported as no matches, not as a
    // failure.
    startApp(Reply::json(R"({"status": "0 matches"})"));
    EXPECT_EQ(document(row.args),
              json({{"items", {{{"title", row.title}, {"subtitle", ""}, {"valid", false}}}}}))
        << row.args.back();
    app.reset();
  }
}

// Alfred can show a failure only as an item, so transport errors and unreadable answers share one
// document. A refusal is different: the app's own error text becomes the title.
TEST_F(AlfredTest, EveryFailureIsADocumentAndStatusZero) {
  const json notAnswered = json::parse(R"({"items": [{"title": "Vantle did not answer",
      "subtitle": "Try again in a moment", "valid": false}]})");
  struct Case {
    const char* name;
    Reply reply;
    json expected;
  };
  for (const Case& row : std::vector<Case>{
           {"zero bytes", Reply::zeroBytes(), notAnswered},
           {"no data", Reply::noData(), notAnswered},
           {"not JSON", Reply::raw("{\"results\": ["), notAnswered},
           {"not UTF-8", Reply::raw("{\"status\": \"\xff\"}"), notAnswered},
           {"closed", Reply::closeWithoutReply(), notAnswered},
           {"wrong id", Reply::wrongId("{}"), notAnswered},
           {"refused", Reply::json(R"({"error": "Index is being rebuilt"})"),
            json::parse(R"({"items": [{"title": "Index is being rebuilt", "subtitle": "",
                                       "valid": false}]})")},
       }) {
    SCOPED_TRACE(row.name);
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"alfred", "search", "x"}, {"alfred", "reindex"}}) {
      // The app is started afresh for each command and reset afterwards, so both commands meet the
      // same failure and no reply is left over for the next round.
      startApp(row.reply);
      EXPECT_EQ(document(args), row.expected) << args[1];
      app.reset();
    }
  }
}

// No app is started in this test. The item stays valid with an empty argument, so that choosing it
// runs the launch action.
TEST_F(AlfredTest, WithoutTheAppItOffersToOpenIt) {
  const json launch = json::parse(R"({"items": [{"title": "Vantle isn't running",
      "subtitle": "↩ to open it", "valid": true, "arg": "", "variables": {"action": "launch"}}]})");
  EXPECT_EQ(document({"alfred", "search", "x"}), launch);
  EXPECT_EQ(document({"alfred", "reindex"}), launch);
}

TEST_F(AlfredTest, ReindexShowsTheWalkInProgressAndAsksToRunAgain) {
  // The volume is also marked as indexing, but its path doesn't exist and it is expected nowhere
  // in the document. The total is therefore 30 500 files in 1 scope, not 30 505 in two places.
  startApp(Reply::json(R"({"status": "busy", "scopes": [
      {"name": "Home", "rawValue": "home", "enabled": true, "indexed": true, "indexing": true,
       "count": 30500, "operationCount": 12000}],
    "volumes": [{"name": "Gone", "path": "/nonexistent/Gone", "enabled": true, "indexed": true,
                 "indexing": true, "count": 5, "operationCount": 5}]})"));
  json shown = document({"alfred", "reindex"});
  // Without a target the command only asks for the status. Starting or cancelling a reindex is
  // left to the item the user picks, through its reindex variable.
  EXPECT_EQ(onlyRequest(), json({{"command", "status"}}));
  // The walk in progress comes first and shows operationCount, 12000 as "12 000", while the other
  // items show the indexed count. The rerun value has Alfred run the filter again after half a
  // second, which keeps the figure moving.
  EXPECT_EQ(shown, json::parse(R"({"skipknowledge": true, "rerun": 0.5, "items": [
    {"title": "Reindexing Home", "subtitle": "12 000 files so far, ↩ to stop", "arg": "",
     "variables": {"reindex": "cancel"}},
    {"title": "Reindex everything", "subtitle": "30 500 files in 1 scopes", "arg": "",
     "variables": {"reindex": "all"}},
    {"title": "Reindex Home", "subtitle": "30 500 files", "arg": "",
     "variables": {"reindex": "home"}, "icon": {"type": "fileicon", "path": ")" +
                               sandbox.home + R"("}}]})"));
}

}  // namespace
}  // namespace alfred_test
}  // namespace vantle::e2e
