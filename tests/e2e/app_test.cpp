// `vantle` against the real app stand-in, `vantle-app`, on temporary folder trees: live changes,
// ranking, reindex waits, the TCP search, a second app, and requests no client should send.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "link/records.hpp"
#include "platform/message_port.hpp"
#include "tests/e2e/real_app.hpp"
#include "tests/e2e/vantle_run.hpp"
#include "tests/support/running_app.hpp"
#include "tests/support/scoped_environment.hpp"

namespace vantle::e2e {
namespace app_test {
namespace {

namespace fs = std::filesystem;
using testing::RunningApp;

// Each change is made on disk first and then polled for, because the app hears of it some time
// later. Where a poll compares the whole output, a stale line left beside the right one keeps it
// false.
TEST_F(AppTest, FindsFilesCreatedRenamedAndRemovedWhileItRuns) {
  make("docs/readme.txt");
  startRealApp();
  // Nothing matches yet, so a later hit has to come from a live change and not from the first
  // walk.
  EXPECT_EQ(run({"quarterly"}).out, "");

  make("docs/quarterly-report.pdf");
  EXPECT_TRUE(
      waitUntil([&] { return run({"quarterly"}).out == home("docs/quarterly-report.pdf\n"); }));

  // The target folder is itself new, so the app has to pick up the folder as well as the file that
  // lands in it. The single expected line also proves that the old path under docs is gone.
  fs::create_directories(home("archive/2026"));
  fs::rename(home("docs/quarterly-report.pdf"), home("archive/2026/quarterly-final.pdf"));
  EXPECT_TRUE(waitUntil(
      [&] { return run({"quarterly"}).out == home("archive/2026/quarterly-final.pdf\n"); }));

  // A folder moved in whole, with its files already inside.
  fs::create_directories(sandbox.root + "/outside/quarterly-set");
  // The unnamed stream is destroyed at the end of this statement, so the file is written and
  // closed before its folder is moved.
  std::ofstream(sandbox.root + "/outside/quarterly-set/q1.txt") << "x";
  // Only the folder is moved, so the app has to look inside it to learn of q1.txt.
  fs::rename(sandbox.root + "/outside/quarterly-set", home("docs/quarterly-set"));
  EXPECT_TRUE(
      waitUntil([&] { return run({"q1.txt"}).out == home("docs/quarterly-set/q1.txt\n"); }));

  // These two folders hold what still matches: quarterly-final.pdf under archive, and the
  // quarterly-set folder by its own name. Both must go before the search can come back empty.
  fs::remove_all(home("archive"));
  fs::remove_all(home("docs/quarterly-set"));
  EXPECT_TRUE(waitUntil([&] { return run({"quarterly"}).out.empty(); }));
  // The poll looked only at the output, which a failed run could also leave empty. This run shows
  // a real answer with no hits: status 0, with the count on the error stream.
  auto result = run({"quarterly"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "0 matches\n(no results)\n");
}

// The six names each match "notes" in a different way or at a different depth, so the order of the
// output shows which rule outranks which.
TEST_F(AppTest, RanksNamesAsAPersonExpects) {
  for (const char* path : {"a/footnotes.txt", "a/b/c/notes/", "my-notes.txt", "notes.txt",
                           "deep/er/notes.txt", "n-o-t-e-s"}) {
    make(path);
  }
  startRealApp();
  auto result = run({"notes"});
  // Expected order: the folder named exactly "notes" comes first although it is the deepest, then
  // notes.txt at the top before the same name two folders down. After those come "notes" as a
  // later word in my-notes.txt, as the tail of a word in footnotes.txt, and last as scattered
  // letters in n-o-t-e-s.
  EXPECT_EQ(result.out, home("a/b/c/notes/\n") + home("notes.txt\n") + home("deep/er/notes.txt\n") +
                            home("my-notes.txt\n") + home("a/footnotes.txt\n") +
                            home("n-o-t-e-s\n"));
  EXPECT_EQ(result.err, "6 matches\n");
  // Exact mode drops n-o-t-e-s, where the letters do not stand together, so 6 matches become 5.
  // The count limits the lines printed, not the total reported.
  auto exact = run({"search", "--mode", "exact", "--count", "2", "notes"});
  EXPECT_EQ(exact.out, home("a/b/c/notes/\n") + home("notes.txt\n"));
  EXPECT_EQ(exact.err, "5 matches, best 2 shown\n");
  auto json = nlohmann::json::parse(run({"search", "--json", "--dirs-only", "notes"}).out);
  ASSERT_EQ(json["results"].size(), 1u);
  // The JSON path has no closing slash, unlike the plain output above; isDir tells that it is a
  // folder.
  EXPECT_EQ(json["results"][0]["path"], home("a/b/c/notes"));
  EXPECT_EQ(json["results"][0]["isDir"], true);
  EXPECT_EQ(json["results"][0]["rank"], 1);
  EXPECT_EQ(json["results"][0]["quality"], 5);
}

// A walk over two entries can be finished before the tool first asks how it is going, so waiting
// must not depend on catching the app in the middle of one. The three forms cover all scopes, a
// named scope and a rebuild.
TEST_F(AppTest, ReindexWaitSeesEvenAQuickWalk) {
  make("a/b.txt");
  startRealApp();
  for (auto args : {std::vector<std::string>{"reindex", "--wait"},
                    std::vector<std::string>{"reindex", "--wait", "--scope", "Home"},
                    std::vector<std::string>{"reindex", "--rebuild", "--wait"}}) {
    auto result = run(args, {}, 60);
    EXPECT_EQ(result.status, 0) << result.err;
    // The two entries are the folder a and the file a/b.txt; the home folder itself is not
    // counted. The seconds vary, so they are matched by pattern.
    EXPECT_TRUE(std::regex_match(result.out, std::regex("indexed: 2 entries in [0-9]+s\n")))
        << result.out;
  }
  auto report = run({"status"}).out;
  // The whole report has to match, so an added or missing line fails here. Two folders are
  // watched, home and a, while the two entries are a and b.txt: equal numbers that count different
  // things.
  EXPECT_TRUE(std::regex_match(
      report, std::regex("vantle-app [0-9.]+: idle, 2 entries\nHome \\(home\\): " + sandbox.home +
                         "\n  2 entries, last indexed [0-9: -]+ in [0-9.]+s\n"
                         "Everything: unloaded\n"
                         "Content index: [^\n]*\n"
                         "Live updates: 2 folders watched\n")))
      << report;
  auto status = nlohmann::json::parse(run({"status", "--json"}).out);
  EXPECT_EQ(status["state"], "idle");
  EXPECT_EQ(status["scopes"][0]["rawValue"], "home");
  EXPECT_EQ(status["scopes"][0]["count"], 2);
  EXPECT_EQ(status["scopes"][0]["indexed"], true);
}

// The messages are compared in full, including the prefix, which is "error:" for reindex and
// search but "Error:" for volume and scope.
TEST_F(AppTest, RefusesWhatItCannotDoWithAReason) {
  startRealApp();
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  // All rows run against the same app, so a refusal that upset it would show in the rows after it.
  for (const Case& c : std::vector<Case>{
           {{"reindex", "--scope", "nowhere"},
            "error: Unknown scope \"nowhere\". This app indexes: home\n"},
           {{"search", "--mode", "loose", "x"},
            "error: Unknown search mode \"loose\": use fuzzy or exact\n"},
           {{"search", "dm:someday"},
            "error: Cannot read \"dm:someday\": \"someday\" is not a time: use today, "
            "yesterday, thisweek, lastmonth, thisyear, a month or weekday (march, mon), 10mins, "
            "6h, 7d, 2weeks, 3m, 1y, a date (2025, 2025-03, 2025-03-14), a range "
            "(2025-01..2025-03, ..2024) or >, >=, <, <= before one\n"},
           {{"volume", "enable", "USB"},
            "Error: No drive named \"USB\"; vantle volume list shows them\n"},
           {{"scope", "disable", "library"},
            "Error: Unknown scope \"library\". This app indexes: home\n"},
       }) {
    auto result = run(c.args);
    EXPECT_EQ(result.status, 1) << c.args[0];
    EXPECT_EQ(result.err, c.err);
  }
}

// The steps build on one another: .git/HEAD starts out excluded, is added by hand, is then found
// by a search, and finally goes away together with its parent folder. Reordering them changes the
// expected counts.
TEST_F(AppTest, IndexExplainAndWhyReadPathsAgainstTheCallersFolder) {
  make("proj/.git/HEAD");
  make("proj/main.cpp");
  startRealApp();
  auto has = run({"index", "has", home("proj/main.cpp"), home("proj/.git/HEAD")});
  EXPECT_EQ(has.out,
            home("proj/main.cpp") + ": indexed\n" + home("proj/.git/HEAD") + ": not indexed\n");
  auto explain = run({"explain", "--json", home("proj/.git/HEAD")});
  auto diagnosis = nlohmann::json::parse(explain.out)["paths"][0];
  EXPECT_EQ(diagnosis["indexed"], false);
  // The explanation has to name the pattern responsible, not just report that the path is missing.
  EXPECT_EQ(diagnosis["excludedBy"][0]["pattern"], "/.git/");
  EXPECT_EQ(diagnosis["options"][0]["index"], 0);
  // The tool sends these paths as typed; the app reads them against the caller's folder.
  auto relative = run({"index", "has", "proj/main.cpp", "./proj/../proj/.git/HEAD"});
  // Equal output means that the reply gives absolute, tidied paths: ./proj/../proj/.git/HEAD comes
  // back as proj/.git/HEAD under home.
  EXPECT_EQ(relative.out, has.out);
  auto add = run({"index", "add", home("proj/.git/HEAD")});
  EXPECT_EQ(add.out, "added: " + home("proj/.git/HEAD") + "\n");
  // A path added by hand is searchable although the exclusion still covers it.
  EXPECT_EQ(run({"HEAD"}).out, home("proj/.git/HEAD\n"));
  auto removed = run({"index", "remove", home("proj")});
  // The four entries are proj, main.cpp, .git and the HEAD added above; removing a folder takes
  // what lies below it along.
  EXPECT_EQ(removed.out, "removed: " + home("proj") + " (4 entries)\n");
  auto why = run({"why", "--json", "main", "--path", home("proj/main.cpp")});
  // The file is still on disk but no longer in the index, so it has no rank, which JSON carries as
  // null.
  EXPECT_EQ(nlohmann::json::parse(why.out)["rank"], nullptr);
}

TEST_F(AppTest, ChangesListsWhatHappenedAndHonoursHiding) {
  make("used/opened.pdf");  // there before the app starts: known to recents from the desktop only
  startRealApp();
  // This file gives the hiding below something to hide, and it is made before notes.md, the one
  // that is waited for.
  make("build/out.o");
  make("notes.md");
  EXPECT_TRUE(
      waitUntil([&] { return run({"changes"}).out.find("notes.md") != std::string::npos; }));
  // The folder is given relative to the caller and reported back in full, which is also the form
  // the hidden list prints.
  EXPECT_EQ(run({"changes", "hide", "build"}).out, "hidden: " + home("build") + "\n");
  auto listed = run({"changes", "list", "--json"});
  auto payload = nlohmann::json::parse(listed.out);
  EXPECT_TRUE(payload["now"].is_number());
  for (const auto& change : payload["changes"]) {
    EXPECT_EQ(change["path"].get<std::string>().find(home("build")), std::string::npos);
  }
  // Hiding filters the list without dropping the record: --all brings the change back with a mark.
  EXPECT_NE(run({"changes", "list", "--all"}).out.find("(hidden)"), std::string::npos);
  EXPECT_EQ(run({"changes", "hidden"}).out, home("build") + "\n");
  // Recents: what changed meanwhile, and what the desktop's list of recently used files names
  // (when it still exists), newest first.
  std::ofstream(sandbox.dataHome + "/recently-used.xbel")
      << "<xbel><bookmark href=\"file://" << home("used/opened.pdf")
      << "\" modified=\"2001-01-01T00:00:00Z\"></bookmark><bookmark href=\"file://"
      << home("gone.txt") << "\" modified=\"2030-01-01T00:00:00Z\"></bookmark></xbel>";
  // The two bookmarks test opposite ends of the order. gone.txt, dated 2030, would come first but
  // does not exist, so it is left out; opened.pdf, dated 2001, is older than the files made during
  // the test and has to be last.
  auto recents = run({"recents", "--count", "50"});
  EXPECT_EQ(recents.status, 0);
  EXPECT_NE(recents.out.find(home("notes.md\n")), std::string::npos);
  EXPECT_EQ(recents.out.find(home("gone.txt")), std::string::npos);
  EXPECT_TRUE(recents.out.ends_with(home("used/opened.pdf\n"))) << recents.out;
}

// The results are read as JSON because a name with a newline in it would look like two hits in the
// line-by-line output.
TEST_F(AppTest, NamesWithNewlinesAndInvalidUtf8AreFoundAndSentAsJsonCan) {
  make(std::string("odd/two\nlines-zebra.txt"));
  // The hyphen after \xff matters: a hex escape takes in as many hex digits as follow it, and the
  // hyphen ends it.
  make(std::string("odd/bad-\xff-zebra.txt"));
  startRealApp();
  // The parser throws on text that is not valid UTF-8, so getting past this line already shows
  // that the raw byte was not passed through.
  auto json = nlohmann::json::parse(run({"search", "--json", "zebra"}).out);
  std::set<std::string> paths;
  for (const auto& hit : json["results"]) paths.insert(hit["path"].get<std::string>());
  // The index keeps the bytes; JSON cannot carry a byte that is not UTF-8, so it becomes U+FFFD.
  EXPECT_EQ(paths, (std::set<std::string>{home("odd/two\nlines-zebra.txt"),
                                          home("odd/bad-\xef\xbf\xbd-zebra.txt")}));
}

TEST_F(AppTest, TheLauncherBackEndShowsRealFilesAndScopes) {
  make("Projects/launch-plan.md");
  make("Projects/launch-kit/");
  startRealApp();
  auto search = run({"alfred", "search", "launch"});
  EXPECT_EQ(search.status, 0);
  EXPECT_EQ(search.err, "");
  auto found = nlohmann::json::parse(search.out);
  // Titles are gathered in a set because the order of the two hits is not what is tested here.
  std::set<std::string> titles;
  for (const auto& item : found["items"]) titles.insert(item["title"].get<std::string>());
  EXPECT_EQ(titles, (std::set<std::string>{"launch-plan.md", "launch-kit"})) << search.out;
  for (const auto& item : found["items"]) {
    EXPECT_EQ(item["subtitle"], "~/Projects");
    if (item["title"] == "launch-kit") {
      // The closing space ends the in: term, so text typed after it becomes the search within that
      // folder.
      EXPECT_EQ(item["autocomplete"], "in:~/Projects/launch-kit ");
    }
  }

  auto reindex = nlohmann::json::parse(run({"alfred", "reindex"}).out);
  // One item for everything and one for the single scope this app has.
  ASSERT_EQ(reindex["items"].size(), 2u) << reindex;
  EXPECT_EQ(reindex["items"][0]["title"], "Reindex everything");
  EXPECT_EQ(reindex["items"][1]["title"], "Reindex Home");
  // The title shows the label Home, while the variable carries the raw scope name that a reindex
  // takes.
  EXPECT_EQ(reindex["items"][1]["variables"], nlohmann::json({{"reindex", "home"}}));
  EXPECT_EQ(reindex["items"][1]["icon"]["path"], sandbox.home);
  // This tells Alfred to keep the given order instead of sorting by what was used before. With no
  // walk going on, there is also no rerun, which would make it ask again on a timer.
  EXPECT_EQ(reindex["skipknowledge"], true);
  EXPECT_FALSE(reindex.contains("rerun"));
}

TEST_F(AppTest, SettingsAndShortcutsAreKeptInThePreferencesFile) {
  startRealApp();
  const std::string file = sandbox.configHome + "/com.quietforge.Vantle/preferences.json";
  auto set = run({"settings", "set", "copyPathsWithTilde", "false"});
  EXPECT_EQ(set.status, 0) << set.err;
  EXPECT_EQ(set.out, "copyPathsWithTilde = false\n");
  auto get = run({"settings", "get", "copyPathsWithTilde", "--json"});
  EXPECT_EQ(nlohmann::json::parse(get.out)["value"], false);
  EXPECT_EQ(run({"shortcut", "set", "sortByName", "ctrl+shift+n"}).status, 0);
  // The file is read once, without polling, so the commands must have stored their change before
  // they return. The setting has to be a JSON boolean, not the text "false".
  std::ifstream in(file);
  auto stored = nlohmann::json::parse(in, nullptr, false);
  EXPECT_EQ(stored["copyPathsWithTilde"], false);
  EXPECT_EQ(stored["shortcuts"]["sortByName"], "ctrl+shift+n");

  auto bad = run({"settings", "set", "maxResults", "lots"});
  EXPECT_EQ(bad.status, 1);
  EXPECT_EQ(bad.err, "Error: maxResults takes a whole number from 1 to 10000, not \"lots\"\n");

  // A file edited by hand into garbage is refused, kept byte for byte, and the app carries on.
  std::ofstream(file) << "{oops";
  // The value 50 is within the range, so the refusal can only be about the file.
  auto refused = run({"settings", "set", "maxResults", "50"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("is not a JSON object"), std::string::npos) << refused.err;
  std::ifstream again(file);
  std::stringstream text;
  text << again.rdbuf();
  EXPECT_EQ(text.str(), "{oops");
  EXPECT_EQ(run({"status"}).status, 0);
}

// The app is not left running here: each call handles one address and exits, and the gate is then
// read back through the tool.
TEST_F(AppTest, TheAgentSwitchURLsChangeTheGateThatMcpStatusReads) {
  const std::string folder = sandbox.configHome + "/com.quietforge.Vantle";
  fs::create_directories(folder);
  // The gate starts open, so that the stop below has something to change.
  std::ofstream(folder + "/preferences.json") << R"({"mcpEnabled": true})";
  // Programs find an X11 or Wayland session through these two variables, and the refused start
  // below depends on there being none.
  auto env = sandbox.environment({"DISPLAY", "WAYLAND_DISPLAY"});
  auto stop = testing::runProcess({VANTLE_APP, "vantle://mcp/stop"}, env, sandbox.home);
  // Closing the gate needs no confirmation, so it succeeds without a desktop; only opening it
  // requires somebody to ask.
  EXPECT_EQ(stop.status, 0) << stop.err;
  EXPECT_EQ(nlohmann::json::parse(run({"mcp", "status", "--json"}).out)["mcp"]["enabled"], false);
  // No desktop to ask at: start is refused and the gate stays closed.
  auto start =
      testing::runProcess({VANTLE_APP, "--open-url", "vantle://mcp/start"}, env, sandbox.home);
  EXPECT_EQ(start.status, 1);
  EXPECT_NE(start.err.find("nobody could be asked"), std::string::npos) << start.err;
  EXPECT_EQ(nlohmann::json::parse(run({"mcp", "status", "--json"}).out)["mcp"]["enabled"], false);
  // An unknown address ends with 64, distinct from the 1 of a start that was understood but
  // refused.
  EXPECT_EQ(testing::runProcess({VANTLE_APP, "vantle://elsewhere"}, env, sandbox.home).status, 64);
}

TEST_F(AppTest, SavedFiltersShapeTheSearch) {
  make("work/plan-a.txt");
  make("play/plan-b.txt");
  make("work/plans/");
  startRealApp();
  EXPECT_EQ(run({"filter", "write", "Work", "--kind", "folder", "--folders", "~/work"}).status, 0);
  // play/plan-b.txt matches the query but lies outside ~/work, so the filter leaves it out.
  EXPECT_EQ(run({"search", "--folder-filter", "Work", "plan"}).out,
            home("work/plans/\n") + home("work/plan-a.txt\n"));
  EXPECT_EQ(run({"filter", "write", "Dirs", "--kind", "quick", "--match", "folders"}).status, 0);
  EXPECT_EQ(run({"search", "--quick-filter", "Dirs", "plan"}).out, home("work/plans/\n"));
  auto missing = run({"search", "--folder-filter", "Nowhere", "plan"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err, "error: No folder filter named \"Nowhere\"\n");
  auto listed = run({"filter", "list", "--json"});
  // The folder is kept as typed, with its tilde, although the search above resolved it to the real
  // folder.
  EXPECT_EQ(nlohmann::json::parse(listed.out)["folder"][0]["folders"],
            nlohmann::json::array({"~/work"}));
  EXPECT_EQ(run({"filter", "delete", "Work", "--kind", "folder"}).status, 0);
  // A deleted filter makes the search fail rather than run unfiltered, which would return more
  // than was asked for.
  EXPECT_EQ(run({"search", "--folder-filter", "Work", "plan"}).status, 1);
}

TEST_F(AppTest, ScriptsAreFilesInTheScriptsFolder) {
  startRealApp();
  // The script prints each argument on its own line; the quotes around $f keep the spacing within
  // an argument as it is.
  std::ofstream(sandbox.root + "/code.sh") << "for f; do echo \"$f\"; done\n";
  auto write = run({"script", "write", "names", "--code-file", sandbox.root + "/code.sh",
                    "--description", "Print the names", "--files-only", "true"});
  EXPECT_EQ(write.status, 0) << write.err;
  const std::string file = sandbox.dataHome + "/Vantle/Scripts/names.sh";
  // The file is run directly as a program, so it must have been written with execute permission.
  auto names = testing::runProcess({file, "a b", "c"}, sandbox.environment(), sandbox.home);
  EXPECT_EQ(names.out, "a b\nc\n");
  // Run on chosen files as the search window does: relative paths read against the caller's
  // folder, a selection the script does not take refused.
  make("docs/a b.txt");
  // This process works beside the app already running and exits when done. It starts in docs, so
  // the bare name has to come out as the full path.
  auto ran = testing::runProcess({VANTLE_APP, "--run-script", "names", "a b.txt"},
                                 sandbox.environment(), home("docs"));
  EXPECT_EQ(ran.status, 0) << ran.err;
  EXPECT_EQ(ran.out, home("docs/a b.txt\n"));
  auto refused = testing::runProcess({VANTLE_APP, "--run-script", "names", "docs"},
                                     sandbox.environment(), sandbox.home);
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.err,
            "vantle-app: \"names\" runs on files only: " + home("docs") + " is a folder\n");
  EXPECT_EQ(testing::runProcess({VANTLE_APP, "--run-script", "nothing", "x"}, sandbox.environment(),
                                sandbox.home)
                .status,
            1);
  EXPECT_EQ(run({"script", "list"}).out, "names (sh): Print the names\n");
  EXPECT_EQ(run({"script", "key", "names", "n"}).status, 0);
  EXPECT_EQ(nlohmann::json::parse(run({"script", "show", "names", "--json"}).out)["key"], "n");
  EXPECT_EQ(run({"script", "delete", "names"}).status, 0);
  EXPECT_FALSE(fs::exists(file));
}

TEST_F(AppTest, ADrivePathThatIsAFolderScopeReindexesThatScope) {
  make("data/a.txt");
  startRealApp({"--no-tcp", "--folder", home("data")});
  // exchangeWithPort runs inside the test process, so the test's own environment has to point at
  // the sandbox for it to reach this app's socket.
  testing::ScopedEnvironment runtime("XDG_RUNTIME_DIR", sandbox.runtimeDir.c_str());
  auto answer = [](const nlohmann::json& request) {
    auto reply = platform::exchangeWithPort("com.quietforge.Vantle.cli", 7, request.dump(), 2, 10);
    // A missing or unreadable reply becomes a default response, so the test fails on a comparison
    // below instead of on reading an empty optional.
    return link::decodeResponse(reply.data.value_or("")).value_or(link::VantleResponse{});
  };
  // The request gives a path rather than a scope name, and the app has to recognise that path as
  // the folder it indexes.
  auto reindexed = answer({{"command", "reindex"}, {"paths", {home("data")}}});
  EXPECT_EQ(reindexed.error, std::nullopt);
  EXPECT_EQ(reindexed.status, "reindexing " + home("data"));
  EXPECT_EQ(answer({{"command", "reindex"}, {"paths", {"/mnt/elsewhere"}}}).error,
            "No drive at /mnt/elsewhere is known to this app");
}

TEST_F(AppTest, ServesTheTcpSearchToItsOwnUser) {
  make("docs/invoice-2026.pdf");
  // Port 0 lets the system pick a free port, so tests running side by side do not collide; the
  // app's own message tells which one it got.
  startRealApp({"--port", "0"});
  std::smatch port;
  // The text is kept in a variable because the match results point into it and are read again
  // further down.
  std::string said = realApp->errorOutput();
  ASSERT_TRUE(std::regex_search(said, port, std::regex("127\\.0\\.0\\.1:([0-9]+)"))) << said;
  auto result = run({"search", "--socket", "--port", port[1].str(), "invoice"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, home("docs/invoice-2026.pdf\n"));
}

// The second app has to give up by itself, and without taking over the socket: the last check
// fails if the first app can no longer be reached.
TEST_F(AppTest, ASecondAppOnTheSameSocketRefusesToStart) {
  startRealApp();
  auto second = testing::runProcess({VANTLE_APP, "--no-tcp"}, sandbox.environment(), "", 30);
  EXPECT_EQ(second.status, 1);
  EXPECT_NE(second.err.find("already"), std::string::npos) << second.err;
  EXPECT_EQ(run({"status"}).status, 0) << "the first app keeps serving";
}

// Closing a bound socket leaves its file behind, and a new bind to that path fails until the file
// is removed. The app has to tell this leftover from a live app, which would answer a connection.
TEST_F(AppTest, AStaleSocketIsReplaced) {
  {
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, sandbox.portPath().c_str());
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    close(fd);  // bound, never listened: what a crashed app leaves behind
  }
  startRealApp();
  EXPECT_EQ(run({"status"}).status, 0);
}

TEST_F(AppTest, BadRequestsGetAnErrorAndTheAppKeepsServing) {
  startRealApp();
  testing::ScopedEnvironment runtime("XDG_RUNTIME_DIR", sandbox.runtimeDir.c_str());
  // The app's complaint travels inside a normal reply, so the exchange itself has to succeed with
  // status 0 even for nonsense. An empty result means that no error was reported; nullopt sends no
  // data at all.
  auto exchange = [](std::optional<std::string> data) {
    auto reply = platform::exchangeWithPort("com.quietforge.Vantle.cli", 7, data, 2, 10);
    EXPECT_TRUE(reply.found);
    EXPECT_EQ(reply.status, 0);
    auto response = link::decodeResponse(reply.data.value_or(""));
    EXPECT_TRUE(response.has_value());
    return response ? response->error.value_or("") : std::string();
  };
  EXPECT_EQ(exchange("not json"), "The request is not a Vantle request this app can read");
  EXPECT_EQ(exchange("[1,2]"), "The request is not a Vantle request this app can read");
  EXPECT_EQ(exchange(R"({"command":"fly"})"), "Unknown command \"fly\"");
  // A known command with a field of the wrong type is refused as a whole, with the same words as
  // text that is not JSON.
  EXPECT_EQ(exchange(R"({"command":"search","query":7})"),
            "The request is not a Vantle request this app can read");
  EXPECT_EQ(exchange(std::nullopt), "The request was empty");
  // Size alone is no error: a query of 1,048,576 letters is answered normally. The first literal
  // ends with the quote that opens the query, and the last one closes it.
  EXPECT_EQ(exchange(R"({"command":"search","query":")" + std::string(1 << 20, 'q') + "\"}"), "");
  EXPECT_EQ(exchange(R"({"command":"search","query":"x","maxResults":0})"),
            "maxResults must be 1 or more");
  // A client that connects and never sends holds no one up.
  int silent = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, sandbox.portPath().c_str());
  ASSERT_EQ(connect(silent, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  // The text contains zero bytes, so its length is given explicitly; measured as a C string it
  // would be empty.
  ASSERT_EQ(write(silent, "\0\0\0\1\0\0", 6), 6);  // half a frame
  // The unfinished connection is still open here, so the app has to answer a new client while the
  // first keeps it waiting. Closing it earlier would remove what is being tested.
  EXPECT_EQ(run({"status"}).status, 0);
  close(silent);
}

}  // namespace
}  // namespace app_test
}  // namespace vantle::e2e
