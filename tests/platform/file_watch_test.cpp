// Recursive inotify watching, driven by real changes to temporary folder trees.
#include "platform/file_watch.hpp"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <ostream>
#include <sstream>
#include <thread>
#include <utility>

#include "platform/deadline.hpp"
#include "tests/support/sandbox.hpp"

namespace vantle::platform {

// Failures name the flags rather than print a number.
void PrintTo(const FileEvent& event, std::ostream* out) {
  // Names come out in the order of this table, not of the bits. A created file at /t/f prints as
  // "/t/f [created is-file]". A bit that has no entry here is left out of the text, so a new flag
  // needs a line of its own to show up in failures.
  static const std::pair<uint32_t, const char*> kNames[] = {{kEventMustScan, "must-scan"},
                                                            {kEventUserDropped, "user-dropped"},
                                                            {kEventKernelDropped, "kernel-dropped"},
                                                            {kEventCreated, "created"},
                                                            {kEventRemoved, "removed"},
                                                            {kEventInodeMetadata, "inode-metadata"},
                                                            {kEventRenamed, "renamed"},
                                                            {kEventModified, "modified"},
                                                            {kEventIsFile, "is-file"},
                                                            {kEventIsDir, "is-dir"}};
  *out << event.path << " [";
  const char* separator = "";
  for (const auto& [flag, name] : kNames) {
    // The exchange hands back the old separator and leaves a space in its place, so the first name
    // printed follows the bracket directly and each later one gets a space before it.
    if ((event.flags & flag) != 0) *out << std::exchange(separator, " ") << name;
  }
  *out << "]";
}

void PrintTo(const WatchFailure& failure, std::ostream* out) {
  *out << failure.path << ": " << std::strerror(failure.error);
}

namespace file_watch_test {
namespace {

namespace fs = std::filesystem;
using Events = std::vector<FileEvent>;

// Seconds to wait for an expected event: generous, so a loaded machine does not fail the tests.
constexpr double kPatience = 5;

constexpr uint32_t kFileCreated = kEventCreated | kEventIsFile;
constexpr uint32_t kDirCreated = kEventCreated | kEventIsDir;
constexpr uint32_t kFileRenamed = kEventRenamed | kEventIsFile;
constexpr uint32_t kDirRenamed = kEventRenamed | kEventIsDir;
constexpr uint32_t kDirRemoved = kEventRemoved | kEventIsDir;

// O_CREAT is always set, so a missing file is made and an existing one reused. The last argument
// replaces O_TRUNC rather than adding to it: passing O_APPEND keeps the old bytes. With empty
// `bytes` nothing is modified, but closing the writable descriptor still queues IN_CLOSE_WRITE,
// which is why tests expect a modified event even for an empty file. A failed open ends only this
// helper; the calling test runs on.
void writeFile(const std::string& path, const std::string& bytes, int flags = O_TRUNC) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | flags, 0644);
  ASSERT_GE(fd, 0) << path << ": " << std::strerror(errno);
  EXPECT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  close(fd);
}

// Compares path and flags together through FileEvent's own equality, at whatever position the
// event stands. Tests that care about order or about surplus events compare whole lists instead.
bool contains(const Events& events, const FileEvent& wanted) {
  return std::find(events.begin(), events.end(), wanted) != events.end();
}

class FileWatchTest : public ::testing::Test {
 protected:
  // Makes the instance and two sibling folders but watches nothing yet, so a test can build its
  // starting tree without causing events. Both folders lie in one sandbox, so a plain rename can
  // move entries between them.
  void SetUp() override {
    auto created = FileWatch::create();
    // The message is built only when the check fails, and that matters: std::get<int> would throw
    // if the variant held a FileWatch.
    ASSERT_TRUE(std::holds_alternative<FileWatch>(created))
        << std::strerror(std::get<int>(created));
    watch.emplace(std::move(std::get<FileWatch>(created)));
    root = sandbox.root + "/tree";
    outside = sandbox.root + "/outside";
    fs::create_directory(root);
    fs::create_directory(outside);
  }

  // An empty name gives the root without a trailing slash, the form in which events name the root
  // itself; the case that changes the root's permissions relies on it.
  std::string at(const std::string& relative) const {
    return relative.empty() ? root : root + "/" + relative;
  }

  // Reads events until `done` holds for all of them, or the patience runs out.
  Events collectUntil(const std::function<bool(const Events&)>& done) {
    // The condition is tested before the first read, so one that already holds returns an empty
    // list at once. Batches are added whole, so the result can hold events past the one waited
    // for. When time runs out, whatever came is returned without a failure, and the caller has to
    // check it.
    Events events;
    const Deadline deadline = Deadline::after(kPatience);
    while (!done(events) && !deadline.passed()) {
      pollfd ready{watch->fd(), POLLIN, 0};
      // The result is ignored on purpose-neutral terms: after a timeout or an interruption the
      // read simply finds nothing new and the loop tests the deadline again. This needs readEvents
      // to return when nothing is queued.
      poll(&ready, 1, deadline.pollMilliseconds());
      Events batch = watch->readEvents();
      events.insert(events.end(), batch.begin(), batch.end());
    }
    return events;
  }

  // Everything the changes made so far produced. A marker link made in the root comes after
  // them in the kernel's queue, so once the marker is read nothing earlier is still on its way.
  Events drain() {
    // The number makes each marker's name new, so a second drain neither fails with EEXIST nor
    // mistakes an earlier marker for its own. A symbolic link is used because making one queues a
    // single creation event, while a file would add a close event that could arrive after the
    // marker was read. The root must exist and be watched, or the marker never comes.
    const std::string marker = at(".marker" + std::to_string(markers++));
    EXPECT_EQ(symlink("nowhere", marker.c_str()), 0) << std::strerror(errno);
    const FileEvent markerMade{marker, kFileCreated};
    Events events = collectUntil([&](const Events& got) { return contains(got, markerMade); });
    EXPECT_TRUE(contains(events, markerMade)) << "the marker never came";
    // Taken out so that callers can compare the rest with an exact list of expected events.
    std::erase_if(events, [&](const FileEvent& event) { return event.path == marker; });
    return events;
  }

  // Call this after the starting tree is built: what exists by then is found by the walk and
  // causes no creation events. The empty list demands that no folder in the tree failed to be
  // watched.
  void watchRoot() { ASSERT_EQ(watch->watchTree(root), std::vector<WatchFailure>{}); }

  vantle::testing::Sandbox sandbox;
  // Optional because create() can fail and so runs in SetUp, and because one test replaces the
  // instance after changing its user. Declared after the sandbox, it is destroyed before it.
  std::optional<FileWatch> watch;
  std::string root;
  std::string outside;
  int markers = 0;
};

// One change to an existing tree and the exact events it makes, paths relative to the root.
struct ChangeCase {
  // Also becomes the last part of the test's name, so it must be unique in the suite and made of
  // letters, digits or underscores.
  const char* name;
  std::vector<std::string> folders;  // made before the watch starts
  std::vector<std::string> files;
  std::function<void(const std::string& root, const std::string& outside)> change;
  // In the order the events must arrive. An empty path stands for the root itself.
  std::vector<std::pair<std::string, uint32_t>> expected;
};

// Without this, a failing case would be printed as the raw bytes of the struct.
void PrintTo(const ChangeCase& c, std::ostream* out) { *out << c.name; }

class FileChangeTest : public FileWatchTest, public ::testing::WithParamInterface<ChangeCase> {};

TEST_P(FileChangeTest, ProducesItsEvents) {
  const ChangeCase& c = GetParam();
  for (const std::string& folder : c.folders) fs::create_directories(at(folder));
  // Folders come first because a file such as d1/f needs its parent. All of it happens before the
  // watch starts, so the expected list holds only what `change` causes.
  for (const std::string& file : c.files) writeFile(at(file), "old");
  writeFile(outside + "/f", "outside");
  watchRoot();
  c.change(root, outside);
  Events expected;
  for (const auto& [path, flags] : c.expected) expected.push_back({at(path), flags});
  // Compares the full list in order, so a repeated or additional event fails the case as surely as
  // a lost one.
  EXPECT_EQ(drain(), expected);
}

// Builds the `change` step of a case. The two names are captured as pointers, not copied, so they
// must outlive the test run, as string literals do. With ("f", "g", false, true) the step renames
// f in the root to g in the outside folder.
auto renameEntry(const char* from, const char* to, bool fromOutside = false,
                 bool toOutside = false) {
  return [=](const std::string& root, const std::string& outside) {
    const std::string source = (fromOutside ? outside : root) + "/" + from;
    const std::string target = (toOutside ? outside : root) + "/" + to;
    ASSERT_EQ(::rename(source.c_str(), target.c_str()), 0) << std::strerror(errno);
  };
}

// A rename inside the tree gives two events, the old path before the new one, whereas a move
// across the tree's border gives one, for the end that lies inside. New files appear as two
// separate events, created and then modified.
INSTANTIATE_TEST_SUITE_P(
    Cases, FileChangeTest,
    ::testing::Values(
        ChangeCase{"WriteNewFile",
                   {"d/e"},
                   {},
                   [](auto& root, auto&) { writeFile(root + "/d/e/f", "new"); },
                   {{"d/e/f", kFileCreated}, {"d/e/f", kEventModified | kEventIsFile}}},
        // IN_MODIFY and IN_CLOSE_WRITE become one event.
        ChangeCase{"AppendToFile",
                   {},
                   {"f"},
                   [](auto& root, auto&) { writeFile(root + "/f", "more", O_APPEND); },
                   {{"f", kEventModified | kEventIsFile}}},
        ChangeCase{"ChangeFilePermissions",
                   {},
                   {"f"},
                   [](auto& root, auto&) { chmod((root + "/f").c_str(), 0600); },
                   {{"f", kEventInodeMetadata | kEventIsFile}}},
        // Reported once, by the parent, although the folder is watched itself too.
        ChangeCase{"ChangeFolderPermissions",
                   {"d"},
                   {},
                   [](auto& root, auto&) { chmod((root + "/d").c_str(), 0700); },
                   {{"d", kEventInodeMetadata | kEventIsDir}}},
        ChangeCase{"ChangeRootPermissions",
                   {},
                   {},
                   [](auto& root, auto&) { chmod(root.c_str(), 0700); },
                   {{"", kEventInodeMetadata | kEventIsDir}}},
        ChangeCase{"RemoveFile",
                   {},
                   {"f"},
                   [](auto& root, auto&) { unlink((root + "/f").c_str()); },
                   {{"f", kEventRemoved | kEventIsFile}}},
        ChangeCase{"RemoveEmptyFolder",
                   {"d"},
                   {},
                   [](auto& root, auto&) { rmdir((root + "/d").c_str()); },
                   {{"d", kDirRemoved}}},
        ChangeCase{"RenameFileWithinFolder",
                   {},
                   {"f"},
                   renameEntry("f", "g"),
                   {{"f", kFileRenamed}, {"g", kFileRenamed}}},
        ChangeCase{"RenameFileAcrossFolders",
                   {"d1", "d2"},
                   {"d1/f"},
                   renameEntry("d1/f", "d2/f"),
                   {{"d1/f", kFileRenamed}, {"d2/f", kFileRenamed}}},
        ChangeCase{
            "MoveFileOut", {}, {"f"}, renameEntry("f", "g", false, true), {{"f", kFileRenamed}}},
        ChangeCase{
            "MoveFileIn", {}, {}, renameEntry("f", "g", true, false), {{"g", kFileRenamed}}}),
    [](const auto& info) { return info.param.name; });

TEST_F(FileWatchTest, NewFolderTreeIsWatchedWithNothingLost) {
  watchRoot();
  const std::vector<std::string> files = {"a/1", "a/b/2", "a/b/c/3", "a/b/c/4"};
  // Set after the last write, so a reader that sees it true knows the changes are made, though
  // their events may still be queued.
  std::atomic<bool> written = false;
  std::thread writer([&] {
    fs::create_directories(at("a/b/c"));
    for (const std::string& file : files) writeFile(at(file), "x");
    written = true;
  });
  // Read while the writer works, so the walk of a/ races the making of what is below it.
  Events events = collectUntil([&](const Events&) { return written.load(); });
  // Joining before the drain matters when the wait above ran out of time: the marker must be made
  // after the writer's last change, or the drain could end too early.
  writer.join();
  Events rest = drain();
  events.insert(events.end(), rest.begin(), rest.end());

  EXPECT_TRUE(contains(events, {at("a"), kDirCreated | kEventMustScan}));
  for (const std::string& file : files) {
    // A file made before its folder was watched causes no event of its own, so either of two
    // reports will do. The search climbs from the file towards the root: for a/b/2 it looks for
    // the file's creation, then for a must-scan creation of a/b, then of a, and stops at the root.
    bool covered = false;
    for (std::string path = at(file); !covered && path != root;
         path = fs::path(path).parent_path().string()) {
      covered = path == at(file) ? contains(events, {path, kFileCreated})
                                 : contains(events, {path, kDirCreated | kEventMustScan});
    }
    EXPECT_TRUE(covered) << file << " was neither reported nor inside a folder to walk";
  }
  // The root, a, a/b and a/b/c, each counted once although the walk and the creation events can
  // both come upon the same folder.
  EXPECT_EQ(watch->watchCount(), 4u);
  writeFile(at("a/b/c/late"), "");
  EXPECT_TRUE(contains(drain(), {at("a/b/c/late"), kFileCreated}));
}

TEST_F(FileWatchTest, MovedFolderIsReportedUnderItsNewPath) {
  fs::create_directories(at("d/e/f"));
  fs::create_directories(at("p"));
  watchRoot();
  // Within one folder, then into another: every watch below the folder follows each time.
  const std::pair<const char*, const char*> moves[] = {{"d", "g"}, {"g", "p/h"}};
  // The moves build on each other: d becomes g, and then g becomes p/h. The file made after each
  // move lies two levels below the moved folder, so its reported path is right only if the paths
  // of the deeper watches were changed too. No must-scan is expected, since the folder's content
  // was watched before the move.
  for (const auto& [from, to] : moves) {
    ASSERT_EQ(::rename(at(from).c_str(), at(to).c_str()), 0);
    const std::string made = at(std::string(to) + "/e/f/after-" + from);
    writeFile(made, "");
    const Events expected = {{at(from), kDirRenamed},
                             {at(to), kDirRenamed},
                             {made, kFileCreated},
                             {made, kEventModified | kEventIsFile}};
    EXPECT_EQ(drain(), expected) << from << " -> " << to;
    // The root, p, the moved folder and the two below it. A move within the tree neither adds nor
    // loses a watch.
    EXPECT_EQ(watch->watchCount(), 5u);
  }
}

// A folder that takes the place of a watched one: the kernel moves the watches along, and the
// paths of both folders' watches must follow, or later changes come under the wrong folder.
struct TakeOverCase {
  const char* name;
  bool swap;  // renameat2's RENAME_EXCHANGE, else a rename onto the empty folder
  std::vector<std::pair<std::string, uint32_t>> expected;
  // Counts the root as well. After the plain rename there are the root, e and e/x, as the empty
  // folder that stood at e is gone. After the swap there are the root, d, e, e/x and d/y.
  std::size_t watchesAfter;
  std::vector<std::string> madeAfter;  // and reported where they are made
};

void PrintTo(const TakeOverCase& c, std::ostream* out) { *out << c.name; }

class FolderTakeOverTest : public FileWatchTest,
                           public ::testing::WithParamInterface<TakeOverCase> {};

TEST_P(FolderTakeOverTest, WatchesFollowBothFolders) {
  const TakeOverCase& c = GetParam();
  fs::create_directories(at("d/x"));
  // rename() replaces an existing folder only if it is empty, so e gets a child only for the swap.
  fs::create_directories(at(c.swap ? "e/y" : "e"));
  watchRoot();
  if (c.swap) {
    constexpr unsigned kRenameExchange = 1u << 1;
    // Called by number, which needs no wrapper in the C library. Both names change places in one
    // step, so neither is ever missing. A kernel or file system that cannot do this makes the test
    // skip.
    if (syscall(SYS_renameat2, AT_FDCWD, at("d").c_str(), AT_FDCWD, at("e").c_str(),
                kRenameExchange) != 0) {
      GTEST_SKIP() << "no renameat2 here: " << std::strerror(errno);
    }
  } else {
    ASSERT_EQ(::rename(at("d").c_str(), at("e").c_str()), 0);
  }
  Events expected;
  for (const auto& [path, flags] : c.expected) expected.push_back({at(path), flags});
  EXPECT_EQ(drain(), expected);
  // Read after the drain, because the instance learns of a move only from the events it reads.
  EXPECT_EQ(watch->watchCount(), c.watchesAfter);
  for (const std::string& made : c.madeAfter) writeFile(at(made), "");
  const Events later = drain();
  // Files are made both directly in the moved folders and one level down, so a stale path on
  // either kind of watch shows up as an event under the wrong name.
  for (const std::string& made : c.madeAfter) {
    EXPECT_TRUE(contains(later, {at(made), kFileCreated})) << made;
  }
}

// Unlike a move to an unused name, a take-over of a watched name adds a must-scan event for it.
// The swap reports each direction as its own move, so both names end with a must-scan.
INSTANTIATE_TEST_SUITE_P(Moves, FolderTakeOverTest,
                         ::testing::Values(TakeOverCase{"RenameOntoAnEmptyFolder",
                                                        false,
                                                        {{"d", kDirRenamed},
                                                         {"e", kDirRenamed},
                                                         {"e", kDirRenamed | kEventMustScan}},
                                                        3,
                                                        {"e/top", "e/x/deep"}},
                                           TakeOverCase{
                                               "SwapTwoFolders",
                                               true,
                                               {{"d", kDirRenamed},
                                                {"e", kDirRenamed},
                                                {"e", kDirRenamed | kEventMustScan},
                                                {"e", kDirRenamed},
                                                {"d", kDirRenamed},
                                                {"d", kDirRenamed | kEventMustScan}},
                                               5,
                                               {"e/top", "e/x/deep", "d/top", "d/y/deep"}}),
                         [](const auto& info) { return info.param.name; });

TEST_F(FileWatchTest, FolderMovedOutIsNoLongerWatched) {
  fs::create_directories(at("d/e"));
  watchRoot();
  ASSERT_EQ(::rename(at("d").c_str(), (outside + "/d").c_str()), 0);
  // inotify watches belong to the folder and not to its path, so the kernel still queues events
  // for these two writes. They are made before anything is read, and the exact list below demands
  // that they are dropped and only the departure is reported.
  writeFile(outside + "/d/x", "");
  writeFile(outside + "/d/e/y", "");
  EXPECT_EQ(drain(), (Events{{at("d"), kDirRenamed}}));
  EXPECT_EQ(watch->watchCount(), 1u);
}

TEST_F(FileWatchTest, FolderMovedInIsWatchedAndToBeWalked) {
  fs::create_directories(outside + "/m/n");
  writeFile(outside + "/m/n/old", "");
  watchRoot();
  ASSERT_EQ(::rename((outside + "/m").c_str(), at("m").c_str()), 0);
  // The file that came along in m/n causes no event, so the must-scan on m is what tells a reader
  // to look for it. The watches then number three: the root, m and m/n.
  EXPECT_EQ(drain(), (Events{{at("m"), kDirRenamed}, {at("m"), kDirRenamed | kEventMustScan}}));
  EXPECT_EQ(watch->watchCount(), 3u);
  writeFile(at("m/n/new"), "");
  EXPECT_TRUE(contains(drain(), {at("m/n/new"), kFileCreated}));
}

TEST_F(FileWatchTest, RootThatGoesAwayIsRemoved) {
  const std::function<void(const std::string&)> ends[] = {
      [](const std::string& path) { fs::remove_all(path); },
      [&](const std::string& path) { fs::rename(path, outside + "/moved"); }};
  for (const auto& end : ends) {
    // The first round took the root away, so this makes it again along with d. The same instance
    // is used for both rounds, which also shows that a root can be watched anew after it went.
    fs::create_directories(at("d"));
    writeFile(at("d/f"), "");
    watchRoot();
    end(root);
    // drain() cannot serve here, since its marker would have to be made in the root that is gone.
    // The wait covers both the final event and the release of the watches.
    const Events events = collectUntil([&](const Events& got) {
      return contains(got, {root, kDirRemoved}) && watch->watchCount() == 0;
    });
    ASSERT_FALSE(events.empty());
    // Moving the root away is reported as a removal too, not as a rename. It must be the last
    // event, after those for the content.
    EXPECT_EQ(events.back(), (FileEvent{root, kDirRemoved}));
    EXPECT_EQ(watch->watchCount(), 0u);
    fs::remove_all(outside + "/moved");
  }
}

TEST_F(FileWatchTest, OverflowAsksForAWalkOfEveryRoot) {
  std::ifstream limitFile("/proc/sys/fs/inotify/max_queued_events");
  long limit = 0;
  if (!(limitFile >> limit) || limit > 200000) {
    GTEST_SKIP() << "the kernel's queue limit is unknown or too large to flood";
  }
  const std::string second = sandbox.root + "/second";
  fs::create_directories(at("d"));
  fs::create_directories(second);
  watchRoot();
  ASSERT_EQ(watch->watchTree(second), std::vector<WatchFailure>{});
  // One IN_CREATE per link, more than the queue holds; then a folder whose creation is dropped.
  for (long i = 0; i <= limit; ++i) {
    ASSERT_EQ(symlink("x", at("d/" + std::to_string(i)).c_str()), 0) << std::strerror(errno);
  }
  // Nothing has been read since the flood, so the queue is still full when this folder is made.
  fs::create_directories(at("late"));
  const FileEvent overflowed{root, kEventKernelDropped | kEventMustScan | kEventIsDir};
  // The kernel's overflow notice does not say which watch lost events, so the second root must be
  // reported as well although nothing changed in it.
  const FileEvent secondOverflowed{second, overflowed.flags};
  // The wait ends at the first root's event, so the second root's must come in the same batch or
  // an earlier one.
  const Events events = collectUntil([&](const Events& got) { return contains(got, overflowed); });
  EXPECT_TRUE(contains(events, overflowed));
  EXPECT_TRUE(contains(events, secondOverflowed));
  EXPECT_FALSE(contains(events, {at("d"), overflowed.flags})) << "only roots are to be walked";
  // The folder's creation event was lost, so this file can be reported only if the trees were
  // walked again and the folder found.
  writeFile(at("late/x"), "");
  EXPECT_TRUE(contains(drain(), {at("late/x"), kFileCreated})) << "the trees were not walked again";
}

TEST_F(FileWatchTest, FilterKeepsSkippedFoldersUnwatched) {
  // True means skip. Set before the first walk, so that walk obeys it as well.
  watch->setFilter([](const std::string& path) { return fs::path(path).filename() == "skip"; });
  fs::create_directories(at("skip/inner"));
  fs::create_directories(at("keep"));
  watchRoot();
  // The root and keep; neither skip nor the folder inside it is watched.
  EXPECT_EQ(watch->watchCount(), 2u);
  writeFile(at("skip/x"), "");
  writeFile(at("skip/inner/y"), "");
  fs::create_directory(at("keep/skip"));
  // A skipped folder's own creation is still reported, because its parent is watched, but without
  // must-scan. The two files written inside skip leave no trace.
  EXPECT_EQ(drain(), (Events{{at("keep/skip"), kDirCreated}}));
  EXPECT_EQ(watch->watchCount(), 2u);
  // Renames across the filter's line: a skipped folder is walked under its new name, a watched
  // one is given up under a skipped name.
  fs::rename(at("skip"), at("kept"));
  EXPECT_EQ(drain(), (Events{{at("skip"), kDirRenamed},
                             {at("kept"), kDirRenamed},
                             {at("kept"), kDirRenamed | kEventMustScan}}));
  // The root, keep, kept and kept/inner. The folder keep/skip still matches the filter and is not
  // counted.
  EXPECT_EQ(watch->watchCount(), 4u);
  fs::rename(at("keep"), at("skip"));
  // Written before the rename is read, while the kernel still watches this folder, so the event is
  // queued and has to be discarded.
  writeFile(at("skip/z"), "");
  EXPECT_EQ(drain(), (Events{{at("keep"), kDirRenamed}, {at("skip"), kDirRenamed}}));
  // The root, kept and kept/inner remain.
  EXPECT_EQ(watch->watchCount(), 3u);
}

TEST_F(FileWatchTest, UnwatchedTreeIsQuiet) {
  fs::create_directories(at("d/e"));
  watchRoot();
  // Takes away the watches of d and d/e and leaves the root's, which the drain below needs for its
  // marker. Giving up the watches must cause no events either.
  watch->unwatchTree(at("d"));
  EXPECT_EQ(watch->watchCount(), 1u);
  writeFile(at("d/x"), "");
  writeFile(at("d/e/y"), "");
  EXPECT_EQ(drain(), Events{});
}

TEST_F(FileWatchTest, WatchingReportsTheSystemsError) {
  fs::create_directories(at("d/e"));
  writeFile(at("file"), "");
  fs::create_directory_symlink(at("d"), at("link"));
  // A link to a folder counts as not being a folder, and a relative path is refused as invalid
  // whatever it might lead to.
  const std::pair<std::string, int> cases[] = {
      {at("missing"), ENOENT}, {at("file"), ENOTDIR}, {at("link"), ENOTDIR}, {"tree", EINVAL}};
  for (const auto& [path, error] : cases) {
    EXPECT_EQ(watch->watchDirectory(path), error) << path;
    const auto failures = watch->watchTree(path);
    ASSERT_EQ(failures.size(), 1u) << path;
    EXPECT_EQ(failures[0].path, path);
    // Only the exact path and some error are asked of watchTree; the precise code is checked on
    // watchDirectory above.
    EXPECT_NE(failures[0].error, 0) << path;
  }
  EXPECT_EQ(watch->watchCount(), 0u);
  // A trailing slash is accepted. The root is then already watched when the walk below starts, and
  // the count of 3 (the root, d and d/e) shows that it is not counted twice.
  EXPECT_EQ(watch->watchDirectory(root + "/"), 0);
  EXPECT_EQ(watch->watchCount(), 1u) << "only the folder itself";
  EXPECT_EQ(watch->watchTree(root), std::vector<WatchFailure>{});
  EXPECT_EQ(watch->watchCount(), 3u) << "the link to d/ is not followed";
}

// Run as the unprivileged "nobody" when the tests run as root, who may read any folder.
TEST_F(FileWatchTest, UnreadableFoldersAreUserDropped) {
  constexpr uid_t kNobody = 65534;
  const bool privileged = geteuid() == 0;
  if (privileged) {
    // "Nobody" must be able to pass through the sandbox folder and to create entries in the root,
    // which the new folder and the drain's marker need.
    ASSERT_EQ(chmod(sandbox.root.c_str(), 0755), 0);
    ASSERT_EQ(chown(root.c_str(), kNobody, kNobody), 0);
  }
  ASSERT_EQ(mkdir(at("locked").c_str(), 0), 0);
  // Returns its findings as text, empty for success, because it may run in a child process whose
  // result reaches the parent through the exit code and stderr.
  auto check = [&]() -> std::string {
    // The order is fixed: once setuid has given up root, the process may no longer change its
    // groups.
    if (privileged &&
        (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0)) {
      return "cannot become nobody";
    }
    // A new instance is made under the final user. The one from SetUp belongs to the earlier
    // identity and, in a forked child, would share its event queue with the parent.
    auto created = FileWatch::create();
    if (!std::holds_alternative<FileWatch>(created)) return "no inotify instance";
    FileWatch& own = std::get<FileWatch>(created);
    watch.reset();
    watch.emplace(std::move(own));
    std::ostringstream problems;
    const auto failures = watch->watchTree(root);
    if (failures != std::vector<WatchFailure>{{at("locked"), EACCES}}) {
      problems << "watchTree failures: " << ::testing::PrintToString(failures) << "\n";
    }
    // Mode 0 lets the folder be made but not read, so the creation is reported first and the
    // failed walk after it, as user-dropped.
    if (mkdir(at("new").c_str(), 0) != 0) return "mkdir failed";
    const Events expected = {{at("new"), kDirCreated},
                             {at("new"), kEventUserDropped | kEventMustScan | kEventIsDir}};
    const Events events = drain();
    if (events != expected) problems << "events: " << ::testing::PrintToString(events) << "\n";
    return problems.str();
  };
  if (!privileged) {
    EXPECT_EQ(check(), "");
    return;
  }
  // Giving up root cannot be undone, so it happens in a child process and later tests keep their
  // rights. The child leaves through _Exit, which runs no destructors, so it does not clean up the
  // sandbox that the parent still holds.
  EXPECT_EXIT(
      {
        const std::string problems = check();
        std::fputs(problems.c_str(), stderr);
        std::_Exit(problems.empty() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(FileWatchTest, FoldersAddedFromSeveralThreadsWhileReading) {
  constexpr int kPerThread = 100;
  for (int i = 0; i < 2 * kPerThread; ++i) fs::create_directory(at(std::to_string(i)));
  // Watches the root alone, leaving the 200 folders in it for the threads to add.
  ASSERT_EQ(watch->watchDirectory(root), 0);
  std::atomic<int> failures = 0;
  std::atomic<int> finished = 0;
  // Each thread takes its own range, 0 to 99 and 100 to 199, so no folder is added twice. The
  // early files put events in the queue while the main thread reads and the other thread is still
  // adding.
  auto walker = [&](int first) {
    for (int i = first; i < first + kPerThread; ++i) {
      if (watch->watchDirectory(at(std::to_string(i))) != 0) ++failures;
      writeFile(at(std::to_string(i) + "/early"), "");
    }
    ++finished;
  };
  std::thread one(walker, 0);
  std::thread two(walker, kPerThread);
  collectUntil([&](const Events&) { return finished == 2; });
  one.join();
  two.join();
  // Clears out the early events, so that the later drain starts from an empty queue.
  drain();
  EXPECT_EQ(failures, 0);
  // 200 folders and the root, 201 in all.
  EXPECT_EQ(watch->watchCount(), 2u * kPerThread + 1);
  for (int i = 0; i < 2 * kPerThread; ++i) writeFile(at(std::to_string(i) + "/late"), "");
  const Events events = drain();
  for (int i = 0; i < 2 * kPerThread; ++i) {
    EXPECT_TRUE(contains(events, {at(std::to_string(i) + "/late"), kFileCreated})) << i;
  }
}

}  // namespace
}  // namespace file_watch_test
}  // namespace vantle::platform
