// The ignore rules on a real folder tree: what the walk leaves out, that a single path is judged
// the same way, the ways to let a path back in, and the lists kept in a preferences file.
#include "app/rules/ignore_rules.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/index/name_index.hpp"
#include "app/index/tree_walk.hpp"
#include "app/preferences/preferences_file.hpp"
#include "app/rules/ignore_lists.hpp"
#include "app/rules/include_ways.hpp"
#include "tests/support/sandbox.hpp"

namespace vantle::app {
namespace ignore_rules_test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Sets up a small tree in a sandbox home, turns a preferences object into IgnoreRules, and
// compares what the walk puts into a NameIndex with what the rules say of each path alone. Further
// tests take the ways offered to let a path in, apply each to fresh preferences and judge the path
// again with rules built from the result. The last ones cover older keys, refused changes and
// files that cannot be read. Rules are built from the lists at one moment, so a changed
// preferences object counts only after rulesFor has run again.
class IgnoreRulesTest : public ::testing::Test {
 protected:
  // Must stay ahead of root and folders: members are initialised in the order they are declared,
  // and both take their paths from it.
  testing::Sandbox sandbox;
  std::string root = sandbox.home;
  RuleFolders folders{sandbox.home, sandbox.cacheHome, sandbox.dataHome, sandbox.stateHome};

  // A name ending in "/" makes a folder, any other a file of one byte with its parent folders. The
  // name must not be empty, because back() is undefined then.
  void make(const std::string& relative) {
    fs::path path = fs::path(root) / relative;
    if (relative.back() == '/') {
      fs::create_directories(path);
    } else {
      fs::create_directories(path.parent_path());
      std::ofstream(path) << "x";
    }
  }

  // Preferences with one rule or more of every kind.
  json preferences() {
    // nlohmann::json reads a braced list as an object when every entry is a pair led by a string,
    // and as an array otherwise. The extra braces around home thus make ignoreLists an object,
    // while excludedPaths stays an array of two strings. Each call builds a new object, which a
    // test may change freely.
    return {
        {"blocklistContains", {"/.git/", "node_modules", "!node_modules/keep", "tmp~"}},
        {"blocklistPrefix", {root + "/cache/", root + "/blocked"}},
        {"ignoreLists",
         {{"home", {"# build output", "*.log", "!keep.log", "/build", "out/", "docs/**/draft"}}}},
        {"excludedPaths", {root + "/secret", root + "/a/b.txt"}},
        {"disabledCloudFolders", {root + "/Dropbox"}}};
  }

  // Goes through the stored lists just as the tests of older keys do, so a change to the
  // preferences is judged by the form it was written in.
  IgnoreRules rulesFor(const json& preferences) {
    return rulesOf(readStoredLists(preferences, folders), folders);
  }

  // Many entries are near misses of a rule: .github beside .git, docs/drafts beside docs/draft,
  // src/build beside build. They show that a rule reaches no further than it should.
  void makeTree() {
    for (const char* path : {"proj/.git/HEAD",
                             "proj/.git/objects/x",
                             "proj/.github/ci.yml",
                             "proj/main.c",
                             "proj/node_modules/pkg/index.js",
                             "proj/node_modules/keep/k.js",
                             "proj/node_modules/keep/deeper/d.js",
                             "app.log",
                             "keep.log",
                             "logs/x.log",
                             "build/o.o",
                             "src/build/o.o",
                             "docs/a/b/draft",
                             "docs/draft",
                             "docs/drafts",
                             "out/z",
                             "sub/out/z",
                             "cache/c",
                             "blocked/z",
                             "blockedX/y",
                             "blocker.txt",
                             "secret/s",
                             "a/b.txt",
                             "a/c.txt",
                             "Dropbox/d",
                             "notes.tmp~",
                             "plain/file.txt"}) {
      make(path);
    }
  }
};

TEST_F(IgnoreRulesTest, TheWalkLeavesOutWhatTheRulesSayAndOnePathIsJudgedTheSameWay) {
  makeTree();
  IgnoreRules rules = rulesFor(preferences());
  NameIndex index(root);
  WalkOptions options;
  // The options hold only a pointer, so the rules have to live until the walk has returned.
  options.rules = &rules;
  walkInto(index, index.root(), root, options);

  struct Row {
    const char* path;
    bool indexed;
  };
  // The "/.git/" of the blocklist needs the closing slash, which proj/.git lacks and
  // proj/.git/HEAD has. The gitignore line "out/" names the folder itself, so there out goes as
  // well.
  for (const Row& row : std::vector<Row>{
           {"proj/.git", true},  // a blocklist never hides the folder itself
           {"proj/.git/HEAD", false},
           {"proj/.github/ci.yml", true},
           {"proj/main.c", true},
           {"proj/node_modules", true},
           {"proj/node_modules/pkg", true},
           {"proj/node_modules/pkg/index.js", false},
           {"proj/node_modules/keep/k.js", true},  // the exception reaches into node_modules
           {"proj/node_modules/keep/deeper/d.js", true},
           {"app.log", false},
           {"keep.log", true},
           {"logs/x.log", false},
           {"build", false},
           {"src/build/o.o", true},
           {"docs/a/b/draft", false},
           {"docs/draft", false},
           {"docs/drafts", true},
           {"out", false},
           {"sub/out", false},
           {"cache", true},
           {"cache/c", false},
           {"blocked", true},
           {"blocked/z", false},
           {"blockedX", true},  // a prefix is text: it reaches blockedX too
           {"blockedX/y", false},
           {"blocker.txt", true},
           {"secret", false},
           {"a/b.txt", false},
           {"a/c.txt", true},
           {"Dropbox", true},
           {"Dropbox/d", false},
           {"notes.tmp~", false},
           {"plain/file.txt", true},
       }) {
    EXPECT_EQ(index.find(root + "/" + row.path) != kNoEntry, row.indexed) << row.path;
  }

  // Every path on disk: in the index exactly when no rule excludes it, judged alone.
  size_t checked = 0;
  // Goes through the disk and not the index, so that paths the walk left out are compared too.
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    std::string path = entry.path().string();
    bool isDir = entry.is_directory();
    const IgnoreRule* rule = rules.excludes(path, isDir);
    EXPECT_EQ(index.find(path) != kNoEntry, rule == nullptr)
        << path << (rule ? " excluded by " + rule->describe() : std::string(" not excluded"));
    // This overload is not told whether the path is a folder, and must still come to the same
    // answer.
    EXPECT_EQ(rules.excludes(path) == nullptr, rule == nullptr) << path << " judged from disk";
    ++checked;
  }
  // Without a lower bound the loop would also pass on a tree that was never made.
  EXPECT_GT(checked, 40u);
}

TEST_F(IgnoreRulesTest, ExplainsWhichRuleAndWhere) {
  IgnoreRules rules = rulesFor(preferences());
  struct Row {
    std::string path;
    bool isDir;
    std::string rule;
    std::string at;
  };
  // No tree is made in this test: the explanation has to follow from the path, the flag and the
  // lists alone.
  for (const Row& row : std::vector<Row>{
           {root + "/proj/.git/objects/x", false, "blocklist-contains \"/.git/\"",
            root + "/proj/.git"},
           {root + "/logs/x.log", false, "\"*.log\" in the ignore list of home",
            root + "/logs/x.log"},
           {root + "/build/o.o", false, "\"/build\" in the ignore list of home", root + "/build"},
           {root + "/secret/s", false, "excluded path " + root + "/secret", root + "/secret"},
           {root + "/Dropbox/d", false, "cloud folder " + root + "/Dropbox (turned off)",
            root + "/Dropbox"},
           {root + "/cache/", true, "blocklist-prefix \"" + root + "/cache/\"", root + "/cache"},
       }) {
    auto exclusions = rules.exclusions(row.path, row.isDir);
    ASSERT_FALSE(exclusions.empty()) << row.path;
    EXPECT_EQ(exclusions.front().rule->describe(), row.rule) << row.path;
    // The place is where the rule takes hold, which may be a parent: build/o.o is out because of
    // build. A closing slash is dropped, so cache/ is reported as cache.
    EXPECT_EQ(exclusions.front().at, row.at) << row.path;
  }
  // A closing slash asks about what is inside the folder. That is why cache/ is excluded above
  // although the walk keeps cache itself, while proj/ is free of any rule.
  EXPECT_EQ(rules.excludes(root + "/proj/", true), nullptr) << "the folder's contents are in";
}

TEST_F(IgnoreRulesTest, EveryWayLetsThePathInAndTheFirstLeavesItsNeighboursOut) {
  makeTree();
  struct Row {
    std::string path;
    // An empty name skips the check, and with it the demand that the first way be titled "Only
    // this path".
    std::string neighbour;  // stays out after the first way, when that way is exact
  };
  for (const Row& row : std::vector<Row>{
           {"app.log", "logs/x.log"},
           {"docs/a/b/draft", "docs/draft"},
           {"build/o.o", ""},
           {"proj/.git/HEAD", "proj/.git/objects/x"},
           {"proj/node_modules/pkg/index.js", "proj/node_modules/pkg/other.js"},
           {"secret/s", ""},
           {"a/b.txt", ""},
           {"cache/c", ""},
           {"blockedX/y", ""},
           {"Dropbox/d", ""},
           {"notes.tmp~", "other.tmp~"},
       }) {
    std::string path = root + "/" + row.path;
    IgnoreRules rules = rulesFor(preferences());
    auto ways = waysToInclude(rules, rules.exclusions(path, false), path, false);
    ASSERT_FALSE(ways.empty()) << row.path;
    // Each way starts again from the original preferences, so it has to let the path in by itself
    // and cannot lean on the one before.
    for (size_t i = 0; i < ways.size(); ++i) {
      json changed = preferences();
      auto refusal = applyIgnoreChange(changed, folders, ways[i].change, nullptr);
      ASSERT_FALSE(refusal) << row.path << " way " << i << ": " << *refusal;
      IgnoreRules after = rulesFor(changed);
      const IgnoreRule* still = after.excludes(path, false);
      // The text after the check is put together only when it fails, and then still is not null,
      // so the call through it holds.
      EXPECT_EQ(still, nullptr) << row.path << " way " << i << " (" << ways[i].title
                                << ") leaves it out by " << still->describe();
      if (i == 0 && !row.neighbour.empty()) {
        EXPECT_EQ(ways[0].title, "Only this path") << row.path;
        // A way that simply dropped the rule would let the path in as well; the neighbour staying
        // out shows that the change was narrow.
        EXPECT_NE(after.excludes(root + "/" + row.neighbour, false), nullptr)
            << row.path << ": the first way let in " << row.neighbour;
      }
    }
  }
}

TEST_F(IgnoreRulesTest, TheWayThroughAnIgnoredFolderNamesEachStep) {
  IgnoreRules rules = rulesFor(preferences());
  std::string path = root + "/build/sub/o.o";
  auto ways = waysToInclude(rules, rules.exclusions(path, false), path, false);
  // Has to stop the test on another count, as both ways are indexed below.
  ASSERT_EQ(ways.size(), 2u);
  EXPECT_EQ(ways[0].changes.front(),
            "add \"!/build\", \"/build/*\", \"!/build/sub\", \"/build/sub/*\", \"!/build/sub/o.o\" "
            "to the ignore list of home");
  EXPECT_EQ(ways[1].title, "Remove the line \"/build\" from the ignore list of home");
  // The folder to walk is the one that holds build, not build itself.
  EXPECT_EQ(ways[1].walkFolders, std::vector<std::string>{root});
}

TEST_F(IgnoreRulesTest, OlderKeysReadAsTheBlocklistsAndTheFirstChangeMovesThemOn) {
  json preferences = {{"other", 1},
                      {"ignoredFolders", {"/x/cache/", "relative"}},
                      {"ignoredFolderNames", {".git", "a/b", ""}}};
  StoredLists lists = readStoredLists(preferences, folders);
  // The relative entry is dropped in reading, since a prefix has to be an absolute path.
  EXPECT_EQ(lists.prefixes, std::vector<std::string>{"/x/cache/"});
  // The old key held bare folder names, so .git turns into "/.git/" to keep matching whole
  // components; "a/b" and the empty name are dropped.
  EXPECT_EQ(lists.contains, std::vector<std::string>{"/.git/"});
  EXPECT_FALSE(lists.containsAreDefaults);
  StoredLists defaults = readStoredLists(json::object(), folders);
  EXPECT_TRUE(defaults.prefixesAreDefaults);
  EXPECT_EQ(defaults.prefixes.front(), sandbox.cacheHome + "/");

  IgnoreChange change;
  // The first braces hold the lines to add, the second those to remove. "/.git/" is not yet stored
  // under the new key, but counts as present because the older key is read as that list.
  change.lines.push_back({ListId::blocklistContains(), {"!keep", "/.git/"}, {}});
  ChangeOutcome outcome;
  ASSERT_FALSE(applyIgnoreChange(preferences, folders, change, &outcome));
  EXPECT_EQ(outcome.added, std::vector<std::string>{"!keep"});
  EXPECT_EQ(outcome.alreadyThere, std::vector<std::string>{"/.git/"});
  // The entries carried over come first and the added line last, so the exception stands after the
  // line it may have to overrule.
  EXPECT_EQ(preferences["blocklistContains"], json({"/.git/", "!keep"}));
  EXPECT_FALSE(preferences.contains("ignoredFolderNames"));
  // Only the list that was changed moves to its new key; the other older key keeps even the entry
  // that reading drops.
  EXPECT_EQ(preferences["ignoredFolders"], json({"/x/cache/", "relative"})) << "not changed";
  EXPECT_EQ(preferences["other"], 1);
}

TEST_F(IgnoreRulesTest, LinesAreCheckedAndARemovalOfALineNotThereChangesNothing) {
  struct Row {
    ListId list;
    std::string line;
    bool refused;
  };
  for (const Row& row : std::vector<Row>{
           {ListId::blocklistPrefix(), "relative/path", true},
           {ListId::blocklistPrefix(), "/abs", false},
           {ListId::blocklistContains(), "!", true},
           {ListId::blocklistContains(), "", true},
           {ListId::scopeList("home"), "", true},
           {ListId::scopeList("home"), "# a comment", false},
           {ListId::scopeList("home"), " *.log ", false},
       }) {
    json preferences = json::object();
    IgnoreChange change;
    change.lines.push_back({row.list, {row.line}, {}});
    // A value returned is the refusal, so has_value means that the line was turned down. The
    // ignore list takes comments and outer spaces, but no empty line.
    EXPECT_EQ(applyIgnoreChange(preferences, folders, change, nullptr).has_value(), row.refused)
        << row.list.name() << " \"" << row.line << "\"";
  }

  std::string file = sandbox.configHome + "/prefs.json";
  // The unnamed stream is destroyed at the end of the statement, which writes the text out and
  // closes the file before it is read back.
  std::ofstream(file) << R"({"ignoreLists": {"home": ["*.log"]}, "mine": [1, 2]})";
  auto readBack = [&] {
    std::stringstream text;
    text << std::ifstream(file).rdbuf();
    return text.str();
  };
  std::string before = readBack();
  IgnoreChange removal;
  // One line is there and one is not. The change is refused as a whole, so "*.log" must not be
  // removed on the way to the refusal.
  removal.lines.push_back({ListId::scopeList("home"), {}, {"*.log", "*.tmp"}});
  auto refusal = changePreferences(
      file, [&](json& stored) { return applyIgnoreChange(stored, folders, removal, nullptr); });
  ASSERT_TRUE(refusal);
  EXPECT_EQ(*refusal, "\"*.tmp\" is not in the list home; nothing was changed");
  // Compares the raw text, so even a rewrite with the same content but other spacing would show.
  EXPECT_EQ(readBack(), before);

  removal.lines.front().remove = {"*.log"};
  ASSERT_FALSE(changePreferences(
      file, [&](json& stored) { return applyIgnoreChange(stored, folders, removal, nullptr); }));
  json stored = json::parse(readBack());
  EXPECT_EQ(stored["mine"], json({1, 2}));
  // Taking out the last line removes the key home too, and leaves no empty list behind.
  EXPECT_FALSE(stored["ignoreLists"].contains("home"));
}

TEST_F(IgnoreRulesTest, APreferencesFileOrKeyThatCannotBeReadIsNeverOverwritten) {
  std::string file = sandbox.configHome + "/prefs.json";
  IgnoreChange change;
  change.lines.push_back({ListId::scopeList("home"), {"*.log"}, {}});
  // Four ways to be unreadable: broken JSON, a top level that is no object, a list that is a bare
  // string, and ignoreLists as an array. In each case the change has to be refused before anything
  // is written.
  for (const std::string& content :
       {std::string("{\"ignoreLists\": [\"*.log\"]"), std::string("[1, 2]"),
        std::string(R"({"ignoreLists": {"home": "*.log"}})"),
        std::string(R"({"ignoreLists": []})")}) {
    std::ofstream(file, std::ios::trunc) << content;
    auto refusal = changePreferences(
        file, [&](json& stored) { return applyIgnoreChange(stored, folders, change, nullptr); });
    EXPECT_TRUE(refusal) << content;
    std::stringstream after;
    after << std::ifstream(file).rdbuf();
    EXPECT_EQ(after.str(), content);
    // The rules in force read such a file as the defaults.
    IgnoreRules rules = loadIgnoreRules(file, folders);
    // Some of these contents name "*.log", yet it is not in force: x.log stays in, while the
    // default blocklist still keeps out what is inside .git.
    EXPECT_EQ(rules.excludes(root + "/x.log", false), nullptr) << content;
    EXPECT_NE(rules.excludes(root + "/p/.git/HEAD", false), nullptr) << content;
  }
  IgnoreChange exclude;
  exclude.exclude = {root + "/x"};
  json wrong = {{"excludedPaths", "oops"}};
  // The refusal comes from applying the change, so a key of the wrong type is caught without any
  // file being involved.
  EXPECT_TRUE(applyIgnoreChange(wrong, folders, exclude, nullptr));
}

}  // namespace
}  // namespace ignore_rules_test
}  // namespace vantle::app
