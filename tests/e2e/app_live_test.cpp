// `vantle-app`'s live updates on temporary folder trees, where the plain cases of creating and
// removing do not reach: folders that take the place of others, a scope folder that goes away and
// comes back, and folders that could not be watched for a while.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/real_app.hpp"

namespace vantle::e2e {
namespace app_live_test {
namespace {

namespace fs = std::filesystem;

// Swaps two folders in one step; glibc before 2.28 has no wrapper for it.
int exchangeFolders(const std::string& a, const std::string& b) {
  constexpr unsigned kRenameExchange = 1u << 1;
  return static_cast<int>(
      ::syscall(SYS_renameat2, AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), kRenameExchange));
}

std::string readFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

struct TakeOverCase {
  const char* name;
  // Puts "full" in the place of "empty"; returns false when the system cannot.
  std::function<bool(const std::string& full, const std::string& empty)> move;
  // The folders there afterwards, relative to the home folder.
  std::vector<std::string> folders;
};

class FolderTakesAnothersPlace : public AppTest,
                                 public ::testing::WithParamInterface<TakeOverCase> {};

TEST_P(FolderTakesAnothersPlace, TheIndexFollowsWhatIsOnDiskAndLaterChangesInsideBoth) {
  const TakeOverCase& c = GetParam();
  make("full/inner/apricot.txt");
  make("full/banana.txt");
  make("empty/");
  startRealApp();
  if (!c.move(home("full"), home("empty"))) GTEST_SKIP() << "the system cannot swap folders";

  auto found = [&](const std::string& word, const std::vector<std::string>& relative) {
    std::string expected;
    for (const std::string& path : relative) expected += home(path) + "\n";
    return waitUntil([&] { return run({word}).out == expected; });
  };
  EXPECT_TRUE(found("apricot", {"empty/inner/apricot.txt"})) << run({"apricot"}).out;
  EXPECT_TRUE(found("banana", {"empty/banana.txt"})) << run({"banana"}).out;

  // Changes inside the folders afterwards, at the top and deeper down, under their new paths.
  std::vector<std::string> cherries = {"empty/inner/cherry-deep.txt"};
  for (const std::string& folder : c.folders) cherries.push_back(folder + "/cherry-top.txt");
  for (const std::string& cherry : cherries) make(cherry);
  EXPECT_TRUE(waitUntil([&] {
    std::string out = run({"cherry"}).out;
    for (const std::string& path : cherries) {
      if (out.find(home(path) + "\n") == std::string::npos) return false;
    }
    return true;
  })) << run({"cherry"}).out;
  EXPECT_EQ(run({"index", "has", home("empty/inner/cherry-deep.txt")}).out,
            home("empty/inner/cherry-deep.txt") + ": indexed\n");
}

INSTANTIATE_TEST_SUITE_P(
    Moves, FolderTakesAnothersPlace,
    ::testing::Values(
        // The empty folder is replaced: only "empty" is left, holding what "full" held.
        TakeOverCase{"RenameOntoAnEmptyFolder",
                     [](const std::string& full, const std::string& empty) {
                       return ::rename(full.c_str(), empty.c_str()) == 0;
                     },
                     {"empty"}},
        // The two change places: "full" is the empty one now.
        TakeOverCase{"ExchangeTwoFolders",
                     [](const std::string& full, const std::string& empty) {
                       return exchangeFolders(full, empty) == 0;
                     },
                     {"empty", "full"}}),
    [](const auto& info) { return info.param.name; });

TEST_F(AppTest, AScopeFolderThatIsDeletedAndMadeAgainIsIndexedAgain) {
  make("work/plan.txt");
  const std::string work = home("work");
  startRealApp({"--no-tcp", "--folder", work});
  EXPECT_EQ(run({"plan"}).out, work + "/plan.txt\n");

  fs::remove_all(work);
  const std::string missing =
      "  missing: " + work + " is not there; it is indexed again when it comes back\n";
  EXPECT_TRUE(waitUntil([&] { return run({"status"}).out.find(missing) != std::string::npos; }))
      << run({"status"}).out;
  EXPECT_EQ(run({"plan"}).out, "");

  make("work/again/plan-b.txt");
  EXPECT_TRUE(waitUntil([&] { return run({"plan"}).out == work + "/again/plan-b.txt\n"; }))
      << run({"plan"}).out;
  // Status is as before: the folder and what is in it, and no watch beside the scope's own.
  const std::regex normal("vantle-app [0-9.]+: idle, 2 entries\nwork: " + work +
                          "\n  2 entries, last indexed [0-9: -]+ in [0-9.]+s\n"
                          "Everything: unloaded\nContent index: [^\n]*\n"
                          "Live updates: 2 folders watched\n");
  EXPECT_TRUE(waitUntil([&] { return std::regex_match(run({"status"}).out, normal); }))
      << run({"status"}).out;
  // And it is followed live again.
  make("work/again/plan-c.txt");
  EXPECT_TRUE(waitUntil([&] { return run({"plan-c"}).out == work + "/again/plan-c.txt\n"; }));
}

TEST_F(AppTest, FoldersThatCouldNotBeWatchedAreCountedAfreshByEachWalk) {
  for (const char* folder : {"a/", "b/"}) make(folder);
  // Room for the home folder, a, b and two more.
  startRealApp({"--no-tcp", "--most-watches", "5"});
  EXPECT_TRUE(run({"status"}).out.ends_with("Live updates: 3 folders watched\n"));
  // Made one after another: c and d are watched, e and f find no room.
  for (const char* folder : {"c/", "d/", "e/", "f/"}) make(folder);
  const std::string full =
      "Live updates: 5 folders watched, 2 could not be watched (raise "
      "fs.inotify.max_user_watches)\n";
  EXPECT_TRUE(waitUntil([&] { return run({"status"}).out.ends_with(full); }))
      << run({"status"}).out;
  // The list is written after each walk.
  EXPECT_EQ(run({"reindex", "--wait"}, {}, 60).status, 0);
  const std::string listed = sandbox.cacheHome + "/com.quietforge.Vantle/unwatched-folders.json";
  EXPECT_TRUE(waitUntil([&] {
    return nlohmann::json::parse(readFile(listed), nullptr, false) ==
           nlohmann::json{{"folders", {{{"path", home("e")}}, {{"path", home("f")}}}}};
  })) << readFile(listed);

  // Removing watched folders makes room; the next walk watches e and f and says so.
  fs::remove(home("a"));
  fs::remove(home("b"));
  EXPECT_TRUE(waitUntil(
      [&] { return run({"status"}).out.find("3 folders watched") != std::string::npos; }));
  EXPECT_EQ(run({"reindex", "--wait"}, {}, 60).status, 0);
  EXPECT_TRUE(run({"status"}).out.ends_with("Live updates: 5 folders watched\n"))
      << run({"status"}).out;
  EXPECT_TRUE(waitUntil([&] {
    return nlohmann::json::parse(readFile(listed), nullptr, false) ==
           nlohmann::json{{"folders", nlohmann::json::array()}};
  })) << readFile(listed);

  // A folder that could not be watched and is then removed is no longer counted either.
  make("g/");
  EXPECT_TRUE(waitUntil([&] {
    return run({"status"})
        .out.ends_with(", 1 could not be watched (raise fs.inotify.max_user_watches)\n");
  })) << run({"status"}).out;
  fs::remove(home("g"));
  EXPECT_TRUE(waitUntil([&] {
    return run({"status"}).out.ends_with("Live updates: 5 folders watched\n");
  })) << run({"status"}).out;
}

}  // namespace
}  // namespace app_live_test
}  // namespace vantle::e2e
