// The table of watched folders, checked against the plain map of whole paths it stands in for.
#include "platform/watched_folders.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>

#include "platform/paths.hpp"

namespace vantle::platform {
namespace watched_folders_test {
namespace {

// The same records as a sorted map of whole paths: simple enough to be right by reading it.
class PathMap {
 public:
  std::optional<int> remember(int wd, const std::string& path) {
    for (auto held = byPath.begin(); held != byPath.end(); ++held) {
      if (held->second != wd) continue;
      if (held->first == path) return std::nullopt;
      byPath.erase(held);
      break;
    }
    std::optional<int> displaced;
    if (auto held = byPath.find(path); held != byPath.end()) displaced = held->second;
    byPath[path] = wd;
    return displaced;
  }
  void forget(int wd) {
    std::erase_if(byPath, [wd](const auto& held) { return held.second == wd; });
  }
  std::vector<int> dropSubtree(const std::string& path) {
    std::vector<int> dropped;
    std::erase_if(byPath, [&](const auto& held) {
      if (!isWithin(held.first, path)) return false;
      dropped.push_back(held.second);
      return true;
    });
    return dropped;
  }
  WatchedFolders::Moved move(const std::string& from, const std::string& to) {
    std::map<std::string, int> moving;
    std::erase_if(byPath, [&](const auto& held) {
      if (!isWithin(held.first, from)) return false;
      moving[to + held.first.substr(from.size())] = held.second;
      return true;
    });
    WatchedFolders::Moved moved;
    for (const auto& [path, wd] : moving) {
      if (auto held = byPath.find(path); held != byPath.end()) {
        moved.displaced.push_back(held->second);
        moved.targetDisplaced = moved.targetDisplaced || path == to;
      }
      byPath[path] = wd;
    }
    return moved;
  }
  void swap(const std::string& a, const std::string& b) {
    std::map<std::string, int> moved;
    std::erase_if(byPath, [&](const auto& held) {
      if (isWithin(held.first, a)) {
        moved[b + held.first.substr(a.size())] = held.second;
      } else if (isWithin(held.first, b)) {
        moved[a + held.first.substr(b.size())] = held.second;
      } else {
        return false;
      }
      return true;
    });
    byPath.merge(moved);
  }

  std::map<std::string, int> byPath;
};

std::map<std::string, int> contents(const WatchedFolders& table) {
  std::map<std::string, int> seen;
  table.forEach([&](const std::string& path, int wd) {
    EXPECT_TRUE(seen.emplace(path, wd).second) << "twice: " << path;
  });
  return seen;
}

std::vector<int> sorted(std::vector<int> values) {
  std::sort(values.begin(), values.end());
  return values;
}

TEST(WatchedFoldersTest, FindsEachRecordBothWays) {
  WatchedFolders table;
  EXPECT_FALSE(table.remember(1, "/home/demo"));
  EXPECT_FALSE(table.remember(2, "/home/demo/Documents/taxes"));
  EXPECT_FALSE(table.remember(3, "/"));
  EXPECT_EQ(table.find("/home/demo"), 1);
  EXPECT_EQ(table.find("/home/demo/Documents/taxes"), 2);
  EXPECT_EQ(table.find("/"), 3);
  // A folder between two watched ones is held for its name, not watched.
  EXPECT_FALSE(table.find("/home/demo/Documents"));
  EXPECT_FALSE(table.find("/home"));
  EXPECT_FALSE(table.find("relative/path"));
  EXPECT_EQ(table.pathOf(2), "/home/demo/Documents/taxes");
  EXPECT_EQ(table.pathOf(3), "/");
  EXPECT_FALSE(table.pathOf(4));
  EXPECT_EQ(table.size(), 3u);
}

TEST(WatchedFoldersTest, APathAndADescriptorAppearOnce) {
  WatchedFolders table;
  table.remember(1, "/a/b");
  // The folder that had the path was replaced: its descriptor is handed back, its record gone.
  EXPECT_EQ(table.remember(2, "/a/b"), 1);
  EXPECT_FALSE(table.holds(1));
  // The same folder reached under a new path loses the old one.
  EXPECT_FALSE(table.remember(2, "/a/c"));
  EXPECT_FALSE(table.find("/a/b"));
  EXPECT_EQ(table.pathOf(2), "/a/c");
  EXPECT_EQ(table.size(), 1u);
}

TEST(WatchedFoldersTest, MovingOntoAFolderCombinesWhatIsBelowBoth) {
  WatchedFolders table;
  table.remember(1, "/from");
  table.remember(2, "/from/x");
  table.remember(3, "/from/x/deep");
  table.remember(4, "/to");
  table.remember(5, "/to/x");
  table.remember(6, "/to/kept");
  const WatchedFolders::Moved moved = table.move("/from", "/to");
  EXPECT_EQ(sorted(moved.displaced), (std::vector<int>{4, 5}));
  EXPECT_TRUE(moved.targetDisplaced);
  EXPECT_EQ(contents(table), (std::map<std::string, int>{
                                 {"/to", 1}, {"/to/x", 2}, {"/to/x/deep", 3}, {"/to/kept", 6}}));
  EXPECT_EQ(table.pathOf(3), "/to/x/deep");
}

TEST(WatchedFoldersTest, DroppingTheRootDropsEverything) {
  WatchedFolders table;
  table.remember(1, "/");
  table.remember(2, "/a/b");
  EXPECT_EQ(sorted(table.dropSubtree("/")), (std::vector<int>{1, 2}));
  EXPECT_EQ(table.size(), 0u);
  EXPECT_TRUE(contents(table).empty());
  EXPECT_FALSE(table.remember(3, "/a"));
  EXPECT_EQ(table.pathOf(3), "/a");
}

// The names of folders that went are written out once they make up half of the names: the folders
// that stay keep theirs through that.
TEST(WatchedFoldersTest, FoldersKeepTheirNamesWhenTheNamesOfThoseThatWentAreCleared) {
  WatchedFolders table;
  auto longName = [](int number) {
    std::string path = "/gone/";
    return path.append(100, 'x').append(std::to_string(number));
  };
  // Made after the names that go, so that its name moves when they are cleared.
  for (int number = 0; number < 200; ++number) table.remember(100 + number, longName(number));
  table.remember(1, "/kept/here");
  table.dropSubtree("/gone");
  table.move("/kept", "/moved");
  for (int number = 0; number < 200; ++number) table.remember(1000 + number, longName(number));
  EXPECT_EQ(table.pathOf(1), "/moved/here");
  EXPECT_EQ(table.find("/moved/here"), 1);
  for (int number = 0; number < 200; ++number) {
    ASSERT_EQ(table.pathOf(1000 + number), longName(number));
    ASSERT_EQ(table.find(longName(number)), 1000 + number);
  }
  EXPECT_FALSE(table.holds(100));
  EXPECT_EQ(table.size(), 201u);
}

// Long runs of random changes over a few names, each compared with the map after every step: a
// name that lost its node, a node left behind in the children's set or a path rebuilt wrongly
// shows as a difference.
TEST(WatchedFoldersTest, AgreesWithAMapOfWholePathsOverRandomChanges) {
  const std::vector<std::string> paths = [] {
    std::vector<std::string> all{"/"};
    const char* names[] = {"a", "b", "long folder name that needs heap room"};
    std::vector<std::string> level{""};
    for (int depth = 0; depth < 3; ++depth) {
      std::vector<std::string> next;
      for (const std::string& parent : level) {
        for (const char* name : names) next.push_back(parent + "/" + name);
      }
      all.insert(all.end(), next.begin(), next.end());
      level = next;
    }
    return all;
  }();
  for (unsigned seed = 1; seed <= 40; ++seed) {
    std::mt19937 random(seed);
    auto anyPath = [&] { return paths[random() % paths.size()]; };
    WatchedFolders table;
    PathMap model;
    int nextWd = 1;
    for (int step = 0; step < 300; ++step) {
      const unsigned what = random() % 10;
      std::string done;
      if (what < 4) {
        const std::string path = anyPath();
        // Now and then a descriptor already held, as when a folder is reached again.
        const int wd = (random() % 3 == 0 && !model.byPath.empty())
                           ? std::next(model.byPath.begin(), random() % model.byPath.size())->second
                           : nextWd++;
        done = "remember " + std::to_string(wd) + " " + path;
        EXPECT_EQ(table.remember(wd, path), model.remember(wd, path)) << done;
      } else if (what < 5) {
        const int wd = static_cast<int>(random() % nextWd);
        done = "forget " + std::to_string(wd);
        table.forget(wd);
        model.forget(wd);
      } else if (what < 6) {
        const std::string path = anyPath();
        done = "drop " + path;
        EXPECT_EQ(sorted(table.dropSubtree(path)), sorted(model.dropSubtree(path))) << done;
      } else if (what < 9) {
        const std::string from = anyPath();
        const std::string to = anyPath();
        if (from == "/" || to == "/" || isWithin(to, from)) continue;
        done = "move " + from + " to " + to;
        const WatchedFolders::Moved got = table.move(from, to);
        const WatchedFolders::Moved expected = model.move(from, to);
        EXPECT_EQ(sorted(got.displaced), sorted(expected.displaced)) << done;
        EXPECT_EQ(got.targetDisplaced, expected.targetDisplaced) << done;
      } else {
        const std::string a = anyPath();
        const std::string b = anyPath();
        if (isWithin(a, b) || isWithin(b, a) || !model.byPath.count(a) || !model.byPath.count(b)) {
          continue;
        }
        done = "swap " + a + " and " + b;
        table.swap(a, b);
        model.swap(a, b);
      }
      ASSERT_EQ(contents(table), model.byPath) << "seed " << seed << " after " << done;
      ASSERT_EQ(table.size(), model.byPath.size()) << "seed " << seed << " after " << done;
      for (const auto& [path, wd] : model.byPath) {
        ASSERT_EQ(table.find(path), wd) << path;
        ASSERT_EQ(table.pathOf(wd), path);
      }
    }
  }
}

}  // namespace
}  // namespace watched_folders_test
}  // namespace vantle::platform
