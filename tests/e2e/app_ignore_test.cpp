// `vantle ignore`, `explain` and searches against the real app stand-in: ignore lists that change
// what is found, paths excluded and let back in, and the errors of bad targets, lines and files.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/e2e/real_app.hpp"

namespace vantle::e2e {
namespace app_ignore_test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Runs the command line tool against a running app on a temporary home folder and compares its
// exact output. Each test makes its files before the app starts, so the first searches need no
// waiting. Adding or removing list lines answers before the walk it starts is over, so those tests
// poll with waitUntil until a search shows the new state. Excluding and including paths change the
// index before the command returns and are checked at once. The two helpers give the file the
// rules are stored in and the parsed explanation for one path.
class AppIgnoreTest : public AppTest {
 protected:
  std::string preferencesFile() const {
    return sandbox.configHome + "/com.quietforge.Vantle/preferences.json";
  }

  // Asks about one path, so the first entry of "paths" is the whole answer. The status is checked
  // with EXPECT because ASSERT can't be used in a function that returns a value.
  json explained(const std::string& path) {
    auto result = run({"explain", "--json", path});
    EXPECT_EQ(result.status, 0) << result.err;
    return json::parse(result.out, nullptr, false)["paths"][0];
  }
};

TEST_F(AppIgnoreTest, APatternHidesLogFilesUntilItIsRemoved) {
  make("proj/app.log");
  make("proj/keep.log");
  make("proj/main.c");
  startRealApp();
  EXPECT_EQ(run({"app.log"}).out, home("proj/app.log\n"));

  // The order counts: in gitignore rules the last matching line wins, so "!keep.log" has to follow
  // "*.log" to let keep.log back in.
  auto added = run({"ignore", "add", "home", "*.log", "!keep.log"});
  EXPECT_EQ(added.status, 0) << added.err;
  EXPECT_EQ(added.out, "added to home: \"*.log\", \"!keep.log\"\nreindexing home\n");
  // The reply only says that a reindex has begun, so the search is repeated until app.log is gone.
  // After that the new rules are in force and keep.log can be checked without waiting.
  EXPECT_TRUE(waitUntil([&] { return run({"app.log"}).out.empty(); }));
  EXPECT_EQ(run({"keep.log"}).out, home("proj/keep.log\n"));
  EXPECT_EQ(run({"ignore", "show", "home"}).out,
            "home: gitignore patterns relative to " + sandbox.home + "\n  *.log\n  !keep.log\n");

  // What arrives later obeys the rules too.
  make("proj/later.log");
  make("proj/later.txt");
  // Waiting for later.txt, made after later.log, shows that the app has noticed new files. Without
  // it the empty answer for later.log below could just mean that nothing had been taken in yet.
  EXPECT_TRUE(waitUntil([&] { return run({"later"}).out == home("proj/later.txt\n"); }));
  EXPECT_EQ(run({"later.log"}).out, "");

  json diagnosis = explained(home("proj/app.log"));
  EXPECT_EQ(diagnosis["indexed"], false);
  EXPECT_EQ(diagnosis["excludedBy"][0]["rule"], "\"*.log\" in the ignore list of home");
  EXPECT_EQ(diagnosis["options"][0]["title"], "Only this path");
  EXPECT_EQ(diagnosis["options"][1]["title"],
            "Remove the line \"*.log\" from the ignore list of home");
  auto text = run({"explain", home("proj/app.log")}).out;
  EXPECT_NE(text.find("\n  ignore lists: \"*.log\" in the ignore list of home keeps it out\n"),
            std::string::npos)
      << text;

  // Only the named line goes; "!keep.log" stays in the list and has nothing left to make an
  // exception from.
  auto removed = run({"ignore", "remove", "home", "*.log"});
  EXPECT_EQ(removed.out, "removed from home: \"*.log\"\nreindexing home\n");
  EXPECT_TRUE(waitUntil([&] { return run({"app.log"}).out == home("proj/app.log\n"); }));
  // later.log has never been in the index, so this shows that the walk after the removal reads the
  // disk and does more than restore dropped entries.
  EXPECT_EQ(run({"later.log"}).out, home("proj/later.log\n"));
  EXPECT_EQ(explained(home("proj/app.log"))["excludedBy"], json::array());
}

// The home list covers every folder of the home, so it is there when only such folders are
// indexed, and "home" names it even beside a folder elsewhere that is called home.
TEST_F(AppIgnoreTest, TheHomeListIsThereWhateverTheScopesAreCalled) {
  make("projects/app.log");
  make("projects/main.c");
  // This scope lies outside the home folder but its last name is "home", so a lookup by folder
  // name could confuse it with the home list.
  const std::string elsewhere = sandbox.root + "/other/home";
  fs::create_directories(elsewhere);
  std::ofstream(elsewhere + "/far.log") << "x";
  startRealApp({"--no-tcp", "--folder", home("projects"), "--folder", elsewhere});
  // Stops the test here if app.log isn't found at first, since its absence further down would then
  // prove nothing.
  ASSERT_EQ(run({"app.log"}).out, home("projects/app.log\n"));

  auto added = run({"ignore", "add", "home", "*.log"});
  EXPECT_EQ(added.status, 0) << added.err;
  // Only the scope inside the home folder is walked again; the one elsewhere isn't named.
  EXPECT_EQ(added.out, "added to home: \"*.log\"\nreindexing " + home("projects") + "\n");
  EXPECT_TRUE(waitUntil([&] { return run({"app.log"}).out.empty(); }));
  // The folder elsewhere is not in the home folder, so the home list leaves it alone.
  EXPECT_EQ(run({"far.log"}).out, elsewhere + "/far.log\n");
  EXPECT_EQ(run({"main.c"}).out, home("projects/main.c\n"));

  const std::string homeList =
      "home: gitignore patterns relative to " + sandbox.home + "\n  *.log\n";
  EXPECT_EQ(run({"ignore", "show", "home"}).out, homeList);
  EXPECT_EQ(run({"ignore", "show", "~"}).out, homeList);
  auto all = run({"ignore", "show"}).out;
  // rfind from position 0 that returns 0 means "starts with". It fixes the order, the home list
  // first and then the scopes as given, and leaves open what follows the heading of the last one.
  EXPECT_EQ(all.rfind(homeList + home("projects") + ": gitignore patterns relative to " +
                          home("projects") + "\n  (none)\n" + elsewhere + ": ",
                      0),
            0u)
      << all;
  auto unknown = run({"ignore", "show", "applications"});
  EXPECT_EQ(unknown.err, "Error: Unknown ignore list \"applications\"; the lists are home, " +
                             home("projects") + ", " + elsewhere +
                             ", blocklist-prefix, blocklist-contains\n");

  auto removed = run({"ignore", "remove", "home", "*.log"});
  EXPECT_EQ(removed.status, 0) << removed.err;
  EXPECT_TRUE(waitUntil([&] { return run({"app.log"}).out == home("projects/app.log\n"); }));
}

TEST_F(AppIgnoreTest, ExcludedPathsStayOutUntilAWayFromExplainLetsThemIn) {
  make("build/out/a.o");
  make("build/keep.txt");
  make("data/set/x.txt");
  make("data/settings/y.txt");
  make("src/main.c");
  startRealApp();

  auto excluded = run({"ignore", "exclude", home("build"), home("data/set")});
  EXPECT_EQ(excluded.status, 0) << excluded.err;
  // Counts include the folders themselves: build, build/out, a.o and keep.txt make 4; data/set and
  // x.txt make 2.
  EXPECT_EQ(excluded.out, "excluded: " + home("build") + " (4 entries dropped from the index)\n" +
                              "excluded: " + home("data/set") +
                              " (2 entries dropped from the index)\n");
  EXPECT_EQ(run({"a.o"}).out, "");
  EXPECT_EQ(run({"y.txt"}).out, home("data/settings/y.txt\n")) << "a path, not a text prefix";
  EXPECT_EQ(run({"ignore", "exclude", home("build")}).out,
            "already excluded: " + home("build") + "\n");
  // Relative paths are the caller's: the tool runs in the home folder.
  EXPECT_EQ(run({"ignore", "exclude", "src/main.c"}).out,
            "excluded: " + home("src/main.c") + " (1 entry dropped from the index)\n");

  json diagnosis = explained(home("build/out/a.o"));
  // The rule names the excluded folder above the file, not the file that was asked about.
  EXPECT_EQ(diagnosis["excludedBy"][0]["rule"], "excluded path " + home("build"));
  // Option numbers start at 0, so a single option is what makes "0 to 0" the valid range in the
  // error below. It also guards the access to the first element.
  ASSERT_EQ(diagnosis["options"].size(), 1u);
  EXPECT_EQ(diagnosis["options"][0]["title"], "The narrowest change");

  auto outOfRange = run({"ignore", "include", "--option", "3", home("build/out/a.o")});
  EXPECT_EQ(outOfRange.status, 1);
  EXPECT_EQ(outOfRange.err, "Error: There is no option 3 for " + home("build/out/a.o") +
                                ": choose 0 to 0, as vantle explain lists them\n");
  auto included = run({"ignore", "include", "--option", "0", home("build/out/a.o")});
  EXPECT_EQ(included.status, 0) << included.err;
  EXPECT_EQ(included.out, "let in: " + home("build/out/a.o") +
                              " (option 0, The narrowest change)\n  drop the excluded path " +
                              home("build") + "\n  index " + home("build") + "\n");
  // The option drops the exclusion of the whole build folder, so keep.txt comes back along with
  // the file that was asked for.
  EXPECT_EQ(run({"a.o"}).out, home("build/out/a.o\n"));
  EXPECT_EQ(run({"keep.txt"}).out, home("build/keep.txt\n"));

  // Without --option the first one is taken. Here the excluded path is the file itself, hence the
  // other title.
  auto file = run({"ignore", "include", home("src/main.c")});
  EXPECT_EQ(file.out, "let in: " + home("src/main.c") + " (option 0, Only this path)\n" +
                          "  drop the excluded path " + home("src/main.c") + "\n  index " +
                          home("src/main.c") + "\n");
  EXPECT_EQ(run({"main.c"}).out, home("src/main.c\n"));
  auto again = run({"ignore", "include", home("src/main.c")});
  EXPECT_EQ(again.err, "Error: Nothing keeps " + home("src/main.c") + " out of the index\n");

  auto shown = json::parse(run({"ignore", "show", "--json"}).out);
  // build and src/main.c were let in again, so of the three excluded paths only data/set is left.
  EXPECT_EQ(shown["excludedPaths"], json::array({home("data/set")}));
}

TEST_F(AppIgnoreTest, BlocklistContainsKeepsOutWhatHoldsItsTextButNotItsExceptions) {
  make("web/node_modules/pkg/index.js");
  make("web/node_modules/keep/k.js");
  make("web/app.js");
  startRealApp();
  auto added = run({"ignore", "add", "blocklist-contains", "node_modules", "!node_modules/keep",
                    "--no-reindex"});
  EXPECT_EQ(added.status, 0) << added.err;
  EXPECT_EQ(added.out,
            "added to blocklist-contains: \"node_modules\", \"!node_modules/keep\"\n"
            "the reindex is left for later\n");
  EXPECT_EQ(run({"index.js"}).out, home("web/node_modules/pkg/index.js\n")) << "not walked yet";
  // With --wait the command returns after the walk, so the searches below need no polling.
  EXPECT_EQ(run({"reindex", "--wait"}, {}, 60).status, 0);
  EXPECT_EQ(run({"index.js"}).out, "");
  EXPECT_EQ(run({"k.js"}).out, home("web/node_modules/keep/k.js\n"));
  EXPECT_EQ(run({"node_modules"}).out, home("web/node_modules/\n")) << "the folder itself stays";

  json diagnosis = explained(home("web/node_modules/pkg/index.js"));
  EXPECT_EQ(diagnosis["excludedBy"][0]["rule"], "blocklist-contains \"node_modules\"");
  // The match is reported at the child pkg, not at node_modules, which fits the folder itself
  // staying in the index.
  EXPECT_EQ(diagnosis["excludedBy"][0]["at"], home("web/node_modules/pkg"));
  EXPECT_EQ(diagnosis["options"][0]["changes"][0],
            "add \"!" + home("web/node_modules/pkg/index.js") + "\" to blocklist-contains");

  auto shown = json::parse(run({"ignore", "show", "blocklist-contains", "--json"}).out);
  auto lines = shown["lists"][0]["lines"];
  // Needed before the accesses below: with an empty list, size() - 1 would wrap round to a huge
  // index.
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[0], "/.git/") << "the defaults are kept";
  EXPECT_EQ(lines[lines.size() - 1], "!node_modules/keep");
  EXPECT_EQ(shown["lists"][0]["defaults"], false);
  std::ifstream in(preferencesFile());
  auto stored = json::parse(in, nullptr, false);
  // The whole list is stored, defaults and added lines together, not just the additions.
  EXPECT_EQ(stored["blocklistContains"], lines);
}

TEST_F(AppIgnoreTest, BadTargetsLinesAndPathsAreRefusedAndChangeNothing) {
  make("plain.txt");
  startRealApp();
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const std::string lists = "; the lists are home, blocklist-prefix, blocklist-contains\n";
  // All cases share one running app, which works because a refused command leaves no state behind.
  // In the exclude case with two paths the second is valid, yet it must stay indexed: one bad path
  // refuses the whole command.
  for (const Case& c : std::vector<Case>{
           {{"ignore", "show", "applications"},
            "Error: Unknown ignore list \"applications\"" + lists},
           {{"ignore", "add", "system", "*.o"}, "Error: Unknown ignore list \"system\"" + lists},
           {{"ignore", "add", "blocklist-prefix", "relative/x"},
            "Error: blocklist-prefix takes absolute path prefixes, and \"relative/x\" does not "
            "start with /\n"},
           {{"ignore", "add", "blocklist-contains", "!"},
            "Error: \"!\" alone lets nothing in: put the text to let in after it\n"},
           {{"ignore", "remove", "home", "*.tmp"},
            "Error: \"*.tmp\" is not in the list home; nothing was changed\n"},
           {{"ignore", "exclude", "/nowhere/x", home("plain.txt")},
            "Error: /nowhere/x is not in any folder this app indexes\n"},
           {{"ignore", "exclude", sandbox.home},
            "Error: " + sandbox.home +
                " is the folder of the scope home: exclude what is inside it, or turn the scope "
                "off\n"},
           {{"ignore", "include", home("plain.txt")},
            "Error: Nothing keeps " + home("plain.txt") + " out of the index\n"},
       }) {
    auto result = run(c.args);
    EXPECT_EQ(result.status, 1) << c.args[1];
    EXPECT_EQ(result.err, c.err);
  }
  // The file didn't exist before, so its absence shows that none of the refused commands stored
  // anything.
  EXPECT_FALSE(fs::exists(preferencesFile())) << "nothing was written";
  EXPECT_EQ(run({"plain.txt"}).out, home("plain.txt\n"));
  // A list named by its folder's path is the scope's.
  EXPECT_EQ(run({"ignore", "show", sandbox.home + "/"}).out,
            "home: gitignore patterns relative to " + sandbox.home + "\n  (none)\n");

  // A file edited by hand into garbage is never overwritten; the rules read it as the defaults.
  fs::create_directories(fs::path(preferencesFile()).parent_path());
  // The file is spoiled while the app is running, so the next command has to notice what is on
  // disk now.
  std::ofstream(preferencesFile()) << "{oops";
  auto refused = run({"ignore", "add", "home", "*.txt"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("is not a JSON object"), std::string::npos) << refused.err;
  std::stringstream text;
  text << std::ifstream(preferencesFile()).rdbuf();
  EXPECT_EQ(text.str(), "{oops");
  auto shown = run({"ignore", "show", "blocklist-contains"});
  EXPECT_EQ(shown.status, 0);
  // Only the heading and the first default line are compared, so the other defaults can change
  // without breaking this test.
  EXPECT_TRUE(
      shown.out.starts_with("blocklist-contains: text anywhere in a path, \"!\" in front "
                            "for an exception (the defaults)\n  /.git/\n"))
      << shown.out;
}

}  // namespace
}  // namespace app_ignore_test
}  // namespace vantle::e2e
