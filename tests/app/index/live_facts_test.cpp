// Facts and labels kept current by live updates: a store whose folders a real inotify watch
// follows, its events applied as the app applies them, and each kind of change a file can see.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <variant>

#include "app/index/index_store.hpp"
#include "app/index/live_events.hpp"
#include "platform/file_labels.hpp"
#include "platform/file_watch.hpp"
#include "tests/support/sandbox.hpp"

namespace vantle::app {
namespace live_facts_test {
namespace {

namespace fs = std::filesystem;

// Far enough back that no file made during a test has this time by chance. Equality therefore
// proves that a file's own time was taken over, and anything greater proves a later update.
constexpr int64_t kLongAgo = 1000000000;  // 2001-09-09

// One kind of change: what is there before the walk, what changes while the store follows it,
// and what the index must then hold for `path` (relative to the tree).
struct LiveCase {
  // Becomes part of the test's name, so it must be unique among the cases and made of letters,
  // digits or underscores.
  const char* name;
  // Set where the case reads or writes extended attributes; it is skipped where the file system
  // refuses them.
  bool needsAttributes;
  const char* path;
  // Runs before the watch exists, so nothing done here can arrive as an event.
  std::function<void(const std::string& tree, const std::string& outside)> before;
  // Runs after the first walk has ended, so the index can learn of it through the watch alone.
  std::function<void(const std::string& tree, const std::string& outside)> change;
  // Must be false for an entry that the first walk found, and become true through the change.
  std::function<bool(const EntryFacts&, const EntryLabels&)> holds;
  // What the changes pane shows for `path`: nothing, or this kind of change only.
  std::optional<Change::Kind> recorded;
};

// GoogleTest finds this by its name and argument type and uses it in messages; without it a case
// would be printed as raw bytes.
void PrintTo(const LiveCase& c, std::ostream* out) { *out << c.name; }

// Replaces a file that already exists, and creates missing parent folders.
void write(const std::string& path, size_t bytes) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path) << std::string(bytes, 'x');
}

void setModified(const std::string& path, int64_t seconds) {
  // Access time first, then modification time. Both have zero nanoseconds, so the whole seconds
  // kept in the index compare equal.
  struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

void setTags(const std::string& path, const std::string& tags) {
  // The length leaves out the terminating zero, so what is read back equals the text exactly. The
  // flags value 0 creates the attribute or replaces it.
  ASSERT_EQ(::setxattr(path.c_str(), platform::kTagsAttribute, tags.data(), tags.size(), 0), 0);
}

// `tree` is indexed and watched while `outside` is neither. Both lie in one sandbox, so a rename
// between them stays a move within one file system. `store` is declared after `watch` and so is
// destroyed first, since its folder callback uses the watch.
class LiveFacts : public ::testing::TestWithParam<LiveCase> {
 protected:
  testing::Sandbox sandbox;
  std::string tree = sandbox.home + "/tree";
  std::string outside = sandbox.home + "/outside";
  std::optional<platform::FileWatch> watch;
  std::unique_ptr<IndexStore> store;

  bool takesUserAttributes() {
    // Lies beside the tree and not in it, so the probe file cannot turn up in the index.
    std::string probe = sandbox.home + "/probe";
    std::ofstream{probe};
    return ::setxattr(probe.c_str(), "user.probe", "x", 1, 0) == 0;
  }

  // The facts and labels of `path` in the index, or nothing when it is not there.
  std::optional<std::pair<EntryFacts, EntryLabels>> entry(const std::string& path) {
    std::optional<std::pair<EntryFacts, EntryLabels>> found;
    // Facts and labels are copied out inside the callback, so the result does not depend on the
    // index once the callback has returned. The store has one scope, hence the first index.
    store->readIndexes([&](const std::vector<const NameIndex*>& indexes) {
      EntryId id = indexes[0]->find(path);
      if (id != kNoEntry) found.emplace(indexes[0]->facts(id), indexes[0]->labels(id));
    });
    return found;
  }

  // Reads the watch and applies its events as the app does, until `done` or 10 seconds.
  bool followUntil(const std::function<bool()>& done) {
    // A steady clock, so a change of the system time can neither cut the wait short nor stretch
    // it.
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Asked before the first read, so a condition that already holds returns without waiting for
    // events.
    while (!done()) {
      if (std::chrono::steady_clock::now() > until) return false;
      pollfd ready{watch->fd(), POLLIN, 0};
      // Waits at most 50 milliseconds at a time, so the deadline is looked at even when no event
      // comes. A timeout or an interrupted call just goes round again.
      if (::poll(&ready, 1, 50) > 0) applyFileEvents(*store, watch->readEvents());
    }
    return true;
  }
};

TEST_P(LiveFacts, TheIndexTakesInTheChange) {
  const LiveCase& c = GetParam();
  if (c.needsAttributes && !takesUserAttributes()) {
    GTEST_SKIP() << "the temporary file system takes no user attributes";
  }
  fs::create_directories(tree);
  fs::create_directories(outside);
  c.before(tree, outside);
  auto created = platform::FileWatch::create();
  // The result holds either a watch or something else that tells of a failure. Without a watch no
  // event could arrive, so the test is skipped, not failed.
  if (!std::holds_alternative<platform::FileWatch>(created)) GTEST_SKIP() << "no inotify here";
  watch.emplace(std::move(std::get<platform::FileWatch>(created)));
  IndexStore::Options options;
  // Each folder gets its watch as the walk reaches it, and 0 means that this worked. Folders that
  // arrive later are walked too and pass through the same callback.
  options.onFolder = [&](const std::string& folder) { return watch->watchDirectory(folder) == 0; };
  store =
      std::make_unique<IndexStore>(scopesForFolders({tree}, sandbox.home), IgnoreRules{}, options);
  store->startWalk(0, false);
  store->waitForWalks();
  const std::string path = tree + "/" + c.path;
  // Empty in the cases where the file arrives later, which then have nothing to compare
  // beforehand.
  auto before = entry(path);
  if (before) {
    // Keeps a case honest: a condition that was true from the start would pass without any event
    // being applied.
    EXPECT_FALSE(c.holds(before->first, before->second)) << "holds before the change";
  }

  c.change(tree, outside);
  // Asks the index again after each batch, since one change can come as several events and the
  // first may not yet show the final state.
  EXPECT_TRUE(followUntil([&] {
    auto now = entry(path);
    return now && c.holds(now->first, now->second);
  })) << (entry(path) ? "the index kept what was there before" : "not in the index");
  // What the changes pane shows of it is as before: a file that was there is modified.
  size_t shown = 0;
  for (const Change& change : store->changes().since(0, 100)) {
    // Changes to other paths, such as the folder that took in the file, are not this case's
    // concern.
    if (change.path != path) continue;
    ++shown;
    // Several records for one path are fine as long as they agree. Where `recorded` is empty, no
    // kind equals it, so any record at all fails here.
    EXPECT_EQ(change.kind, c.recorded) << changeKindName(change.kind);
  }
  // The loop passes when nothing was recorded, so this catches a change that should have been
  // shown and was not.
  EXPECT_EQ(shown > 0, c.recorded.has_value());
}

// The values stand in the order of the fields: name, whether attributes are needed, path, before,
// change, holds, recorded. Lambdas leave unnamed what they do not use.
INSTANTIATE_TEST_SUITE_P(
    Changes, LiveFacts,
    ::testing::Values(
        LiveCase{"Touched", false, "a.txt", [](auto& tree, auto&) { write(tree + "/a.txt", 1); },
                 [](auto& tree, auto&) { setModified(tree + "/a.txt", kLongAgo); },
                 [](const EntryFacts& f, auto&) { return f.known && f.modified == kLongAgo; },
                 Change::Kind::modified},
        LiveCase{"WrittenLonger", false, "a.txt",
                 [](auto& tree, auto&) { write(tree + "/a.txt", 1); },
                 [](auto& tree, auto&) {
                   // Appends, so the first byte stays: 1 + 3000 gives the 3001 expected below.
                   std::ofstream(tree + "/a.txt", std::ios::app) << std::string(3000, 'y');
                 },
                 [](const EntryFacts& f, auto&) { return f.size == 3001; }, Change::Kind::modified},
        LiveCase{"Truncated", false, "a.txt",
                 [](auto& tree, auto&) { write(tree + "/a.txt", 5000); },
                 [](auto& tree, auto&) { ASSERT_EQ(::truncate((tree + "/a.txt").c_str(), 7), 0); },
                 [](const EntryFacts& f, auto&) { return f.known && f.size == 7; },
                 Change::Kind::modified},
        LiveCase{"Tagged", true, "a.txt", [](auto& tree, auto&) { write(tree + "/a.txt", 1); },
                 [](auto& tree, auto&) { setTags(tree + "/a.txt", "Work,Tax"); },
                 [](auto&, const EntryLabels& l) { return l.tags == "Work,Tax"; },
                 Change::Kind::modified},
        LiveCase{"Untagged", true, "a.txt",
                 [](auto& tree, auto&) {
                   write(tree + "/a.txt", 1);
                   // The file has to exist before it can carry an attribute, so the write comes
                   // first.
                   setTags(tree + "/a.txt", "Old");
                 },
                 [](auto& tree, auto&) {
                   // Afterwards neither tags nor author may be left, which is what empty labels
                   // mean.
                   ASSERT_EQ(::removexattr((tree + "/a.txt").c_str(), platform::kTagsAttribute), 0);
                 },
                 [](auto&, const EntryLabels& l) { return l.empty(); }, Change::Kind::modified},
        LiveCase{
            "GivenAnAuthor", true, "a.txt", [](auto& tree, auto&) { write(tree + "/a.txt", 1); },
            [](auto& tree, auto&) {
              // Three is the length of the name without its terminating zero.
              ASSERT_EQ(
                  ::setxattr((tree + "/a.txt").c_str(), platform::kAuthorAttribute, "Ana", 3, 0),
                  0);
            },
            [](auto&, const EntryLabels& l) { return l.author == "Ana"; }, Change::Kind::modified},
        // A file that arrives brings its own facts and labels.
        LiveCase{"MovedIn", false, "docs/old.txt",
                 [](auto& tree, auto& outside) {
                   // The folder is there before the walk, so it is indexed and watched when the
                   // file comes in.
                   fs::create_directories(tree + "/docs");
                   write(outside + "/old.txt", 10);
                   // A rename leaves the file's own modification time alone. The index must
                   // therefore show this old time and not the moment of arrival.
                   setModified(outside + "/old.txt", kLongAgo);
                 },
                 [](auto& tree, auto& outside) {
                   // The file comes from a folder nobody watches, so the watch sees an arrival
                   // with no departure to pair it with, and no write.
                   fs::rename(outside + "/old.txt", tree + "/docs/old.txt");
                 },
                 [](const EntryFacts& f, auto&) { return f.modified == kLongAgo && f.size == 10; },
                 Change::Kind::created},
        LiveCase{"MovedInWithTags", true, "docs/old.txt",
                 [](auto& tree, auto& outside) {
                   fs::create_directories(tree + "/docs");
                   write(outside + "/old.txt", 1);
                   // Attributes belong to the file and travel with it, so no event about
                   // attributes follows the move.
                   setTags(outside + "/old.txt", "Kept");
                 },
                 [](auto& tree, auto& outside) {
                   fs::rename(outside + "/old.txt", tree + "/docs/old.txt");
                 },
                 [](auto&, const EntryLabels& l) { return l.tags == "Kept"; },
                 Change::Kind::created},
        // A folder that arrives is walked, its files' labels read with it.
        LiveCase{"InsideAFolderMovedIn", true, "box/inner/deep.txt",
                 [](auto&, auto& outside) {
                   // The whole branch is made outside and moved in by one rename. The watch tells
                   // of "box" alone, so deep.txt can be found just by walking it, and no change is
                   // recorded under the file's own path.
                   write(outside + "/box/inner/deep.txt", 4);
                   setTags(outside + "/box/inner/deep.txt", "Deep");
                 },
                 [](auto& tree, auto& outside) { fs::rename(outside + "/box", tree + "/box"); },
                 [](const EntryFacts& f, const EntryLabels& l) {
                   // Both halves must come from that walk: the size from the facts, the tag from
                   // the labels.
                   return f.size == 4 && l.tags == "Deep";
                 },
                 std::nullopt},
        // The folder's own time follows what comes into it and what leaves it.
        LiveCase{"FolderGainsAFile", false, "docs",
                 [](auto& tree, auto&) {
                   fs::create_directories(tree + "/docs");
                   // Set after the folder is made, so a later time can come just from the file
                   // that is added.
                   setModified(tree + "/docs", kLongAgo);
                 },
                 [](auto& tree, auto&) { write(tree + "/docs/new.txt", 1); },
                 [](const EntryFacts& f, auto&) { return f.known && f.modified > kLongAgo; },
                 std::nullopt},
        LiveCase{"FolderLosesAFile", false, "docs",
                 [](auto& tree, auto&) {
                   write(tree + "/docs/gone.txt", 1);
                   // Has to follow the write: creating gone.txt updates the folder's time and
                   // would undo an earlier setting.
                   setModified(tree + "/docs", kLongAgo);
                 },
                 [](auto& tree, auto&) { fs::remove(tree + "/docs/gone.txt"); },
                 [](const EntryFacts& f, auto&) { return f.known && f.modified > kLongAgo; },
                 std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace live_facts_test
}  // namespace vantle::app
