// The live index on real folder trees: walks, searches, changes, and what status reports.
#include "app/index/index_store.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <set>

#include "app/query/index_search.hpp"
#include "tests/support/sandbox.hpp"

namespace vantle::app {
namespace index_store_test {
namespace {

namespace fs = std::filesystem;

// Each test builds a real folder tree under the sandbox home, walks it as scope 0, the single
// folder the stores here are given, and then asks the store what it holds. Paths for `make` and
// from `search` are relative to `root`, while calls on the store take full paths. Walks run apart
// from the test's own thread, so a check on their result has to come after `waitForWalks`.
class IndexStoreTest : public ::testing::Test {
 protected:
  testing::Sandbox sandbox;
  // Built from `sandbox.home`, so it has to stay declared after `sandbox`: members are initialized
  // in the order they are declared.
  std::string root = sandbox.home + "/tree";

  // A trailing slash asks for a folder, anything else for a file of one byte: "a/" is a folder and
  // "a/b.txt" a file in it. The text must not be empty, since its last character is read.
  void make(const std::string& relative) {
    fs::path path = fs::path(root) / relative;
    if (relative.back() == '/') {
      fs::create_directories(path);
    } else {
      // An output stream does not create missing folders, so the parents come first. The stream is
      // a temporary and closes at the end of its statement, so the file is complete before a walk
      // can start.
      fs::create_directories(path.parent_path());
      std::ofstream(path) << "x";
    }
  }

  std::unique_ptr<IndexStore> walkedStore(IgnoreRules rules = {}) {
    auto store = std::make_unique<IndexStore>(scopesForFolders({root}, sandbox.home),
                                              std::move(rules), IndexStore::Options{});
    store->startWalk(0, false);
    store->waitForWalks();
    return store;
  }

  // Returns the hits in ranked order, so tests compare whole lists and not sets. Folders get a
  // trailing slash to tell them from files. The text must be one that `parseQuery` accepts,
  // because its result is dereferenced at once.
  std::vector<std::string> search(const IndexStore& store, const std::string& text,
                                  SearchFilters filters = {}, size_t limit = 30) {
    auto query = parseQuery(text, true);
    std::vector<std::string> paths;
    for (const SearchHit& hit : searchIndex(store, *query, filters, limit, 2).hits) {
      // Cuts off `root` and the slash after it. A hit equal to `root` itself would make `substr`
      // throw, so the texts searched for must not match the root folder.
      paths.push_back(hit.path.substr(root.size() + 1) + (hit.isDir ? "/" : ""));
    }
    return paths;
  }
};

// The exact name wins although it lies deepest. Of the two files named notes.txt the shallower
// comes first, and letters that are merely scattered through a name, as in n-o-t-e-s, come last.
TEST_F(IndexStoreTest, RanksExactThenPrefixThenWordStartThenSubstring) {
  for (const char* path : {"a/footnotes.txt", "a/b/c/notes", "my-notes.txt", "notes.txt",
                           "deep/er/notes.txt", "n-o-t-e-s", "unrelated.md"}) {
    make(path);
  }
  auto store = walkedStore();
  EXPECT_EQ(search(*store, "notes"),
            (std::vector<std::string>{"a/b/c/notes", "notes.txt", "deep/er/notes.txt",
                                      "my-notes.txt", "a/footnotes.txt", "n-o-t-e-s"}));
  // The limit keeps the best two of the ranking, not the first two that the search happens to
  // meet.
  EXPECT_EQ(search(*store, "notes", {}, 2), (std::vector<std::string>{"a/b/c/notes", "notes.txt"}));
}

TEST_F(IndexStoreTest, FiltersBySuffixFoldersAndKind) {
  for (const char* path :
       {"r/report.pdf", "r/report.txt", "report.app/", "x/report/", "y/report.pdf"}) {
    make(path);
  }
  auto store = walkedStore();
  SearchFilters pdf;
  // Written in capitals on purpose: the suffix has to match report.pdf whatever its case.
  pdf.suffix = ".PDF";
  EXPECT_EQ(search(*store, "report", pdf),
            (std::vector<std::string>{"r/report.pdf", "y/report.pdf"}));
  SearchFilters folders;
  // A lone slash selects folders. It takes in report.app/ as well, which ranks second because its
  // name merely starts with the text, while x/report/ equals it.
  folders.suffix = "/";
  EXPECT_EQ(search(*store, "report", folders),
            (std::vector<std::string>{"x/report/", "report.app/"}));
  SearchFilters apps;
  apps.suffix = ".app/";
  EXPECT_EQ(search(*store, "report", apps), (std::vector<std::string>{"report.app/"}));
  SearchFilters inside;
  // The folder itself is given without a trailing slash, and the hits are what lies below it.
  inside.folders = {root + "/r"};
  EXPECT_EQ(search(*store, "report", inside),
            (std::vector<std::string>{"r/report.pdf", "r/report.txt"}));
  SearchFilters dirs;
  dirs.dirsOnly = true;
  EXPECT_EQ(search(*store, "report", dirs), (std::vector<std::string>{"x/report/", "report.app/"}));
}

TEST_F(IndexStoreTest, IgnoreRulesKeepTheWalkOutButIndexTheFolder) {
  make("proj/.git/objects/pack-1");
  make("proj/main.cpp");
  make("cache/big/blob");
  // The first list holds names that match in any folder, the second full paths. In both cases the
  // folder that matches is indexed and what lies below it is not.
  auto store = walkedStore(IgnoreRules({".git"}, {root + "/cache"}));
  EXPECT_TRUE(store->contains(root + "/proj/.git"));
  EXPECT_FALSE(store->contains(root + "/proj/.git/objects"));
  EXPECT_TRUE(store->contains(root + "/cache"));
  EXPECT_FALSE(store->contains(root + "/cache/big"));
  EXPECT_TRUE(store->contains(root + "/proj/main.cpp"));
  auto rules = store->rules();
  // Asked about a path two levels below the ignored folder, the rules still name the rule that
  // shuts it out. A path with no such rule would give null, hence the assertion before `describe`.
  const IgnoreRule* rule = rules->excludes(root + "/proj/.git/objects/pack-1");
  ASSERT_NE(rule, nullptr);
  EXPECT_EQ(rule->describe(), "blocklist-contains \"/.git/\"");
}

TEST_F(IndexStoreTest, SymlinkLoopsUnreadableFoldersAndOddNamesDoNotStopTheWalk) {
  make("loop/");
  // The link points at the folder that holds it, so a walk that followed links would find
  // again/again/again without end.
  fs::create_symlink(root + "/loop", root + "/loop/again");
  make("locked/secret.txt");
  // A newline and a byte that is not valid UTF-8: names are bytes to the file system, and the
  // index must find them unchanged.
  make(std::string("odd/line\nbreak\xff.txt"));
  chmod((root + "/locked").c_str(), 0);
  auto store = walkedStore();
  // Access is given back before the first check, so a failing expectation cannot leave a folder
  // behind that nobody can open.
  chmod((root + "/locked").c_str(), 0755);
  EXPECT_TRUE(store->contains(root + "/loop/again")) << "the link itself is indexed";
  EXPECT_FALSE(store->contains(root + "/loop/again/again")) << "and never followed";
  EXPECT_TRUE(store->contains(root + "/locked"));
  // Root reads folders whatever their mode, so the secret file may well be indexed in a run as
  // root.
  if (geteuid() != 0) {
    EXPECT_FALSE(store->contains(root + "/locked/secret.txt"));
  }
  EXPECT_TRUE(store->contains(root + std::string("/odd/line\nbreak\xff.txt")));
}

TEST_F(IndexStoreTest, AFolderDeletedMidWalkDoesNotStopIt) {
  make("doomed/inner/file.txt");
  make("kept/file.txt");
  IndexStore::Options options;
  // Called for a folder before its contents are read. By then "doomed" is already known from its
  // parent's listing, so the walk comes to a folder that no longer exists.
  options.onFolder = [&](const std::string& folder) {
    if (folder == root + "/doomed") fs::remove_all(folder);  // gone just before it is read
    return true;
  };
  IndexStore store(scopesForFolders({root}, sandbox.home), {}, options);
  store.startWalk(0, false);
  store.waitForWalks();
  EXPECT_TRUE(store.contains(root + "/kept/file.txt"));
  EXPECT_FALSE(store.contains(root + "/doomed/inner"));
  // The live change that follows takes the folder out.
  EXPECT_EQ(store.refresh(root + "/doomed"), Change::Kind::removed);
  // What is left is the folder "kept" and its file; the root is not counted.
  EXPECT_EQ(store.entryCount(), 2);
}

TEST_F(IndexStoreTest, RefreshFollowsWhatIsOnDisk) {
  make("keep.txt");
  auto store = walkedStore();
  make("new/inner/file.txt");
  EXPECT_EQ(store->refresh(root + "/new"), Change::Kind::created);
  EXPECT_TRUE(store->contains(root + "/new/inner/file.txt")) << "a new folder is walked";
  fs::remove_all(root + "/new");
  EXPECT_EQ(store->refresh(root + "/new"), Change::Kind::removed);
  EXPECT_FALSE(store->contains(root + "/new/inner/file.txt"));
  // Nothing touched keep.txt since the walk. A refresh of a path that is both indexed and on disk
  // answers `modified` without needing a difference.
  EXPECT_EQ(store->refresh(root + "/keep.txt"), Change::Kind::modified);
  // Neither on disk nor in the index, so there is no change to tell.
  EXPECT_EQ(store->refresh(root + "/nothing-here"), std::nullopt);
  // A file whose folder is not indexed yet brings the folder in too.
  make("later/a/b.txt");
  EXPECT_EQ(store->refresh(root + "/later/a/b.txt"), Change::Kind::created);
  EXPECT_TRUE(store->contains(root + "/later/a"));
  auto recorded = store->changes().since(0, 100);
  ASSERT_FALSE(recorded.empty());
  // Changes come oldest first, and the folder was recorded under its own path, ahead of anything
  // found inside it.
  EXPECT_EQ(recorded.front().path, root + "/new");
}

TEST_F(IndexStoreTest, AWalkNoStatusSawIsReportedOnceAsIndexing) {
  make("a.txt");
  auto store = walkedStore();
  // Reading the status has an effect: this first look uses up the report of the finished walk, and
  // the next call shows the scope at rest. The order of these calls is therefore part of the test.
  auto first = store->scopeStatuses(true);
  ASSERT_EQ(first.size(), 1u);
  EXPECT_TRUE(first[0].indexing) << "the walk ended before anyone looked";
  EXPECT_TRUE(first[0].lastIndexedAt.has_value());
  EXPECT_EQ(first[0].count, 1);
  EXPECT_FALSE(store->scopeStatuses(true)[0].indexing);
  EXPECT_FALSE(store->scopeStatuses(true)[0].operationCount.has_value());
}

TEST_F(IndexStoreTest, StatusDuringAWalkShowsItsProgressAndAfterItTheNewCount) {
  make("a.txt");
  make("b/c.txt");
  // Hold the walk at its first folder until the status has been looked at.
  std::promise<void> looked;
  std::shared_future<void> release = looked.get_future().share();
  IndexStore::Options options;
  // The first folder to arrive swaps this to false and waits; later folders find it false and
  // pass. It is atomic because the callback runs outside the test's thread.
  std::atomic<bool> holding{true};
  options.onFolder = [&](const std::string&) {
    if (holding.exchange(false)) release.wait();
    return true;
  };
  // Declared after the future and the flag, so the store is destroyed before the things its
  // callback refers to.
  IndexStore held(scopesForFolders({root}, sandbox.home), {}, options);
  held.startWalk(0, false);
  auto during = held.scopeStatuses(true);
  EXPECT_TRUE(during[0].indexing);
  EXPECT_TRUE(during[0].operationCount.has_value());
  EXPECT_EQ(during[0].operation, "walking " + root);
  EXPECT_FALSE(during[0].lastIndexedAt.has_value());
  // Has to come before `waitForWalks`: the walk is waiting for this promise, and the two would
  // otherwise wait for each other forever.
  looked.set_value();
  held.waitForWalks();
  auto after = held.scopeStatuses(true);
  EXPECT_FALSE(after[0].indexing) << "the walk was seen while it ran";
  // a.txt, the folder b and b/c.txt make three.
  EXPECT_EQ(after[0].count, 3);
  EXPECT_TRUE(after[0].lastIndexedAt.has_value());
  EXPECT_TRUE(after[0].indexed);
}

TEST_F(IndexStoreTest, ARebuildThatIsCancelledKeepsTheOldIndex) {
  // Fifty folders with one file each give the 100 entries expected at the end.
  for (int i = 0; i < 50; ++i) make(std::string("d").append(std::to_string(i)).append("/f.txt"));
  auto store = walkedStore();
  store->startWalk(0, true);
  // The cancel may reach the walk before it starts, halfway or after its end. The check holds for
  // each of these, because a rebuild must not leave a half-filled index in place.
  store->cancelWalks({0});
  store->waitForWalks();
  // Cancelled or finished, the entries are there.
  EXPECT_EQ(store->entryCount(), 100);
}

TEST_F(IndexStoreTest, ChangesDuringAWalkAreAppliedAfterIt) {
  make("a.txt");
  auto store = walkedStore();
  store->startWalk(0, false);
  make("during.txt");
  // The answer is not checked, since it can depend on how far the walk has come. What counts is
  // that the file is there once the walk is over, even if the walk had already read the root.
  store->refresh(root + "/during.txt");
  store->waitForWalks();
  EXPECT_TRUE(store->contains(root + "/during.txt"));
}

TEST_F(IndexStoreTest, EachWalkCountsTheFoldersItCouldNotWatchAfresh) {
  for (const char* folder : {"a/", "b/", "c/"}) make(folder);
  // Guards `refused`, which the walk reads in its callback and the test replaces between walks.
  std::mutex lock;
  std::set<std::string> refused = {root + "/b", root + "/c"};
  IndexStore::Options options;
  options.onFolder = [&](const std::string& folder) {
    std::lock_guard held(lock);
    // False tells the store that the folder could not be watched.
    return refused.count(folder) == 0;
  };
  IndexStore store(scopesForFolders({root}, sandbox.home), {}, options);
  store.startWalk(0, false);
  store.waitForWalks();
  EXPECT_EQ(store.unwatchedCount(), 2u);
  EXPECT_EQ(store.unwatchedFolders(), (std::vector<std::string>{root + "/b", root + "/c"}));

  {
    // The guard ends with this block. Held any longer, it would stop the next walk's callback
    // while the test waits for that walk.
    std::lock_guard held(lock);
    // This folder does not exist yet, so the second walk is refused nothing. A count carried over
    // from the first walk would show as 2 and not 0.
    refused = {root + "/d"};
  }
  store.startWalk(0, false);
  store.waitForWalks();
  EXPECT_EQ(store.unwatchedCount(), 0u) << "the walk watched them all";
  // A folder walked later adds to the count, and takes its place out when it goes.
  make("d/e/");
  EXPECT_EQ(store.refresh(root + "/d"), Change::Kind::created);
  // The refresh walks both d and d/e, but just d is refused, so it alone is listed.
  EXPECT_EQ(store.unwatchedFolders(), std::vector<std::string>{root + "/d"});
  fs::remove_all(root + "/d");
  EXPECT_EQ(store.refresh(root + "/d"), Change::Kind::removed);
  EXPECT_EQ(store.unwatchedCount(), 0u);
}

TEST_F(IndexStoreTest, AScopeFolderThatGoesAwayIsMissingUntilItComesBack) {
  make("a/b.txt");
  auto store = walkedStore();
  fs::remove_all(root);
  // Losing the scope's own folder is not reported as a removal. The scope becomes missing instead,
  // and its entries go.
  EXPECT_EQ(store->refresh(root), std::nullopt);
  EXPECT_TRUE(store->missing(0));
  EXPECT_EQ(store->entryCount(), 0);
  EXPECT_EQ(store->missingFolders(), std::vector<std::string>{root});
  store->walkReturnedScopes();
  store->waitForWalks();
  EXPECT_TRUE(store->missing(0)) << "not back yet";

  // Creating the file's parents brings the root folder back as well.
  make("again/c.txt");
  store->walkReturnedScopes();
  // Checked before the wait: the scope stops being missing as soon as its folder is seen again,
  // not when the walk has ended.
  EXPECT_FALSE(store->missing(0));
  store->waitForWalks();
  EXPECT_TRUE(store->contains(root + "/again/c.txt"));
  EXPECT_EQ(store->missingFolders(), std::vector<std::string>{});
}

}  // namespace
}  // namespace index_store_test
}  // namespace vantle::app
