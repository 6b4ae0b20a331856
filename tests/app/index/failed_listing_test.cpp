// Folders whose listing fails: a failure for want of descriptors or memory is tried again and
// never taken for an empty folder, the store reads such folders again later and status says so,
// and trees deeper than PATH_MAX are walked whole.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <set>

#include "app/answers/answers.hpp"
#include "app/index/index_restore.hpp"
#include "app/index/index_store.hpp"
#include "app/index/saved_index.hpp"
#include "app/index/tree_walk.hpp"
#include "platform/text_file.hpp"
#include "tests/support/deep_tree.hpp"
#include "tests/support/sandbox.hpp"

namespace vantle::app {
namespace failed_listing_test {
namespace {

namespace fs = std::filesystem;

// A listing that fails with `error` for the folder `target` while `failuresLeft` is above 0
// (counting down), and reads every other folder as usual.
struct FailingLister {
  std::string target;
  int error = EMFILE;
  // Shared, so that a test can change the count after a store has taken its copy of the lister.
  // Atomic, because a walk may list folders from several threads.
  std::shared_ptr<std::atomic<int>> failuresLeft = std::make_shared<std::atomic<int>>(0);

  FolderLister lister() const {
    // Captures a copy of the struct, so the lister may outlive the FailingLister it came from, as
    // it does when a test passes a temporary to store().
    return [*this](const std::string& path, int fd, const platform::EntryVisitor& visit) {
      // fetch_sub gives the value before the subtraction: starting from 2, two calls fail and the
      // third reads the folder. The path is compared first, so listing other folders does not use
      // up failures.
      if (path == target && failuresLeft->fetch_sub(1) > 0) {
        // Part of the folder seen before the failure, as a read cut short would give it.
        visit("half-seen.txt", platform::EntryType::file);
        return error;
      }
      return platform::listOpenFolder(fd, visit);
    };
  }
};

class FailedListingTest : public ::testing::Test {
 protected:
  testing::Sandbox sandbox;
  std::string root = sandbox.home + "/tree";

  void SetUp() override {
    for (const char* file : {"busy/a.txt", "busy/inner/b.txt", "calm/c.txt"}) make(file);
  }

  // Creates the parent folders as well, so a test can add a whole new folder by naming one file in
  // it.
  void make(const std::string& relative) {
    fs::path path = fs::path(root) / relative;
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "x";
  }

  static std::set<std::string> allPaths(const NameIndex& index) {
    std::set<std::string> paths;
    for (EntryId id = 1; id < index.slotCount(); ++id) {
      // Slots that hold no live entry are passed over, so the set has just the paths the index
      // would answer with.
      if (index.isLive(id)) paths.insert(index.path(id));
    }
    return paths;
  }

  // Returns once the first walk is over. Failures meant for that walk have to be set before this
  // call; those set afterwards meet only later reads.
  std::unique_ptr<IndexStore> store(const FailingLister& failing) {
    IndexStore::Options options;
    options.lister = failing.lister();
    auto made = std::make_unique<IndexStore>(scopesForFolders({root}, sandbox.home), IgnoreRules{},
                                             options);
    made->startWalk(0, false);
    made->waitForWalks();
    return made;
  }

  // `unwatchedError`: the errno of one folder that could not be watched, 0 for none.
  static std::string statusText(IndexStore& store, int unwatchedError = 0) {
    AppContext context{store,
                       2,
                       "/nowhere",
                       "1.0",
                       [] { return size_t{3}; },
                       [=] { return size_t{unwatchedError != 0 ? 1u : 0u}; },
                       "/nowhere/preferences.json",
                       "/nowhere/Scripts"};
    context.unwatchedError = [=] { return unwatchedError; };
    return answerStatus(context).status.value_or("");
  }
};

// read and reported are not opposites: with EACCES the folder is neither read nor put on the list
// of unread folders.
struct WalkCase {
  int error;
  int failures;
  bool read;      // busy's entries are in the index
  bool reported;  // busy is in the walk's unread folders
};

TEST_F(FailedListingTest, APassingFailureIsTriedAgainAndNeverTakenForAnEmptyFolder) {
  // Two EMFILE failures are overcome within one walk, as the third try succeeds. The 99 is there
  // to outlast the walk's tries, so those rows show what is left when it gives up.
  const WalkCase cases[] = {
      {EMFILE, 0, true, false},   {EMFILE, 2, true, false},  {ENFILE, 1, true, false},
      {EMFILE, 99, false, true},  {ENOMEM, 99, false, true}, {EINTR, 99, false, true},
      {EACCES, 99, false, false}, {EIO, 99, false, true},
  };
  for (const WalkCase& c : cases) {
    SCOPED_TRACE(std::string(std::strerror(c.error)) + " " + std::to_string(c.failures));
    // Built anew for each case, so no count carries over from the one before.
    FailingLister failing{root + "/busy", c.error};
    *failing.failuresLeft = c.failures;
    NameIndex index(root);
    WalkOptions options;
    options.threads = 2;
    options.lister = failing.lister();
    WalkResult result = walkInto(index, index.root(), root, options);
    std::set<std::string> paths = allPaths(index);
    EXPECT_TRUE(paths.count(root + "/calm/c.txt"));
    // The folder itself is found by listing its parent, so it is in the index even when its own
    // listing fails.
    EXPECT_TRUE(paths.count(root + "/busy"));
    EXPECT_EQ(paths.count(root + "/busy/a.txt"), c.read ? 1u : 0u);
    EXPECT_EQ(paths.count(root + "/busy/inner/b.txt"), c.read ? 1u : 0u);
    // What a passing failure showed is not the folder; other failures keep what they saw.
    bool passing = platform::isPassingListingError(c.error);
    EXPECT_EQ(paths.count(root + "/busy/half-seen.txt"), !c.read && !passing ? 1u : 0u);
    std::vector<UnreadFolder> expected;
    if (c.reported) expected.push_back({root + "/busy", c.error});
    EXPECT_EQ(result.unread, expected);
    // This count takes in folders refused with EACCES, which the unread list leaves out: in that
    // row unread is empty and the count is 1.
    EXPECT_EQ(result.unreadableFolders, c.read ? 0 : 1);
  }
}

TEST_F(FailedListingTest, TheStoreReadsAgainWhatItCouldNotReadAndStatusSaysSoMeanwhile) {
  FailingLister failing{root + "/busy"};
  *failing.failuresLeft = 1000;
  // The 1000 failures have to last through this walk and the first reading again below, with
  // whatever tries each of them makes.
  auto walked = store(failing);
  EXPECT_EQ(walked->unreadFolders(0), (std::vector<UnreadFolder>{{root + "/busy", EMFILE}}));
  EXPECT_FALSE(walked->contains(root + "/busy/a.txt"));
  // The line breaks at both ends pin the whole line, so extra words on it would fail the check.
  EXPECT_NE(statusText(*walked).find("\n  1 folder could not be read (Too many open files), "
                                     "trying again\n"),
            std::string::npos)
      << statusText(*walked);

  // Still short: it stays on the list.
  EXPECT_EQ(walked->readUnreadFolders(), 1u);
  EXPECT_EQ(walked->unreadFolders(0).size(), 1u);
  EXPECT_FALSE(walked->contains(root + "/busy/a.txt"));

  *failing.failuresLeft = 0;
  EXPECT_EQ(walked->readUnreadFolders(), 1u);
  EXPECT_TRUE(walked->unreadFolders(0).empty());
  EXPECT_TRUE(walked->contains(root + "/busy/a.txt"));
  // Reading the folder again goes on into the folders found in it, not just its direct entries.
  EXPECT_TRUE(walked->contains(root + "/busy/inner/b.txt"));
  EXPECT_EQ(statusText(*walked).find("could not be read"), std::string::npos);
  EXPECT_EQ(walked->readUnreadFolders(), 0u);
}

// An index with a folder not read yet is not saved, and an older saved one goes, so that the
// next start walks the scope instead of starting with that folder empty.
TEST_F(FailedListingTest, AnIndexWithFoldersNotReadYetIsNotSaved) {
  const std::string cache = sandbox.cacheHome + "/com.quietforge.Vantle";
  FailingLister failing{root + "/busy"};
  auto walked = store(failing);
  const std::string saved = savedIndexFile(savedIndexFolder(cache), walked->scope(0).rawValue);
  // The count is still 0, so this save succeeds and leaves the older file that the second save
  // must remove.
  SavedIndexes first = saveIndexes(*walked, cache);
  EXPECT_EQ(first.scopes, std::vector<size_t>{0});
  ASSERT_TRUE(fs::exists(saved));

  *failing.failuresLeft = 1000;
  // Walks the same scope again, now with busy failing, which puts a folder on the unread list of a
  // store that was complete before.
  walked->startWalk(0, false);
  walked->waitForWalks();
  ASSERT_EQ(walked->unreadFolders(0).size(), 1u);
  SavedIndexes second = saveIndexes(*walked, cache);
  EXPECT_TRUE(second.scopes.empty());
  EXPECT_EQ(second.failures, std::vector<std::string>{"did not save the index of " + root +
                                                      ": 1 of its folders could not be read yet"});
  EXPECT_FALSE(fs::exists(saved));

  *failing.failuresLeft = 0;
  walked->readUnreadFolders();
  EXPECT_EQ(saveIndexes(*walked, cache).scopes, std::vector<size_t>{0});
  auto bytes = platform::readOwnFile(saved);
  ASSERT_TRUE(bytes);
  // Decoding the file shows that the entries read late reached the disk. b.txt lies two folders
  // down, so the whole of busy has to be there.
  auto restored = decodeSavedIndex(*bytes, root);
  ASSERT_TRUE(restored);
  EXPECT_TRUE(allPaths(*restored).count(root + "/busy/inner/b.txt"));
}

TEST_F(FailedListingTest, ALiveChangeWhoseFolderCannotBeReadIsReadAgainLater) {
  FailingLister failing{root + "/moved-in"};
  // The target does not exist yet, so the first walk is complete. The folder is made afterwards
  // and reaches the store only through refresh.
  auto walked = store(failing);
  make("moved-in/d.txt");
  *failing.failuresLeft = 1000;
  walked->refresh(root + "/moved-in");
  EXPECT_TRUE(walked->contains(root + "/moved-in"));
  EXPECT_FALSE(walked->contains(root + "/moved-in/d.txt"));
  // A failed live change goes on the same list as a failed walk, so one call to readUnreadFolders
  // serves both.
  EXPECT_EQ(walked->unreadFolders(0), (std::vector<UnreadFolder>{{root + "/moved-in", EMFILE}}));

  *failing.failuresLeft = 0;
  EXPECT_EQ(walked->readUnreadFolders(), 1u);
  EXPECT_TRUE(walked->contains(root + "/moved-in/d.txt"));
  EXPECT_TRUE(walked->unreadFolders(0).empty());
}

TEST_F(FailedListingTest, AnotherErrorIsNamedAndNotReadAgain) {
  FailingLister failing{root + "/busy", EIO};
  *failing.failuresLeft = 1000;
  auto walked = store(failing);
  // The folder is still reported, with its error, but the line ends without "trying again", which
  // matches the 0 returned below.
  EXPECT_NE(statusText(*walked).find("\n  1 folder could not be read (Input/output error)\n"),
            std::string::npos)
      << statusText(*walked);
  EXPECT_EQ(walked->readUnreadFolders(), 0u);
}

TEST_F(FailedListingTest, StatusBlamesTheWatchLimitOnlyForAFolderThatReachedIt) {
  // A default FailingLister has a count of 0, so each folder is read as usual.
  auto walked = store(FailingLister{});
  // ENOSPC is what inotify gives when the user's watches have run out, so only that case advises
  // raising the limit. Other errors are shown by their own text.
  const std::pair<int, std::string> cases[] = {
      {0, "\nLive updates: 3 folders watched"},
      {ENOSPC,
       "\nLive updates: 3 folders watched, 1 could not be watched (raise "
       "fs.inotify.max_user_watches)"},
      {ENAMETOOLONG,
       "\nLive updates: 3 folders watched, 1 could not be watched (File name too "
       "long)"},
  };
  for (const auto& [error, line] : cases) {
    std::string status = statusText(*walked, error);
    // Cuts from the last line break to the end, so the live updates line must come last and have
    // nothing after it.
    EXPECT_EQ(status.substr(status.rfind('\n')), line);
  }
}

TEST_F(FailedListingTest, TreesDeeperThanPathMaxAreWalkedWhole) {
  testing::DeepTree deep = testing::makeDeepTree(root, "bottom.txt");
  // Guards the test itself: with a shorter path the checks below would pass without touching the
  // limit.
  ASSERT_GT(deep.file.size(), size_t{PATH_MAX});
  // Run with one thread and with several, since the result must not depend on how the folders are
  // shared out.
  for (unsigned threads : {1u, 3u}) {
    NameIndex index(root);
    WalkOptions options;
    options.threads = threads;
    WalkResult result = walkInto(index, index.root(), root, options);
    EXPECT_NE(index.find(deep.file), kNoEntry) << threads;
    EXPECT_EQ(result.unreadableFolders, 0) << threads;
  }
  // Live changes down there: a change to the file keeps it, a new folder is walked.
  auto walked = store(FailingLister{});
  EXPECT_TRUE(walked->contains(deep.file));
  // A system call given the full path would fail with ENAMETOOLONG, and that must not be taken for
  // the file being gone.
  EXPECT_EQ(walked->refresh(deep.file), Change::Kind::modified);
  EXPECT_TRUE(walked->contains(deep.file));
  platform::OpenedFolder bottom = platform::openFolder(deep.bottom);
  ASSERT_TRUE(bottom.fd) << std::strerror(bottom.error);
  // Names are given relative to the open folder, because the kernel refuses a single path longer
  // than PATH_MAX.
  ASSERT_EQ(::mkdirat(bottom.fd.get(), "fresh", 0700), 0);
  // The temporary closes the descriptor at the end of the statement. The file has to exist before
  // the refresh, which is expected to find it by walking the new folder.
  platform::UniqueFd(::openat(bottom.fd.get(), "fresh/e.txt", O_WRONLY | O_CREAT, 0600));
  EXPECT_EQ(walked->refresh(deep.bottom + "/fresh"), Change::Kind::created);
  EXPECT_TRUE(walked->contains(deep.bottom + "/fresh/e.txt"));
}

}  // namespace
}  // namespace failed_listing_test
}  // namespace vantle::app
