// `vantle scope`, `vantle everything` and `vantle volume` against the real app stand-in: scopes
// turned off and on for good, the whole-disk index built on first use, and drives that come and go
// with a mount table the test writes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include "tests/e2e/real_app.hpp"

namespace vantle::e2e {
namespace app_drives_test {
namespace {

namespace fs = std::filesystem;

// Runs the app in a sandbox and steers it through the command line, checking changes by the words
// printed, by what later searches find and by what the preferences file keeps. The mount table is
// an ordinary file the test writes, so a drive is plugged in or out by rewriting it while its
// files stay in the sandbox. Preferences and the first mount table are written before
// startRealApp(), so that the app starts with them. Indexing can go on after a command has
// answered, so results that depend on it are awaited with waitUntil().
class AppDrivesTest : public AppTest {
 protected:
  std::string nas = sandbox.root + "/nas";

  void makeAt(const std::string& path) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path) << "x";
  }

  // A mount table with the share `nas` on it (nfs4), or without it.
  void writeMountTable(bool withShare) {
    // Opening empties the file, so each call replaces the whole table, and it is flushed when the
    // stream goes out of scope.
    std::ofstream table(mountTable());
    table << "27 1 254:0 / / rw,relatime - ext4 /dev/vda rw\n"
             "28 27 0:5 / /proc rw,nosuid - proc proc rw\n";
    // The fields are those of /proc/self/mountinfo: 40 is the mount's id and 27 its parent, the
    // root above. Leaving the line out unplugs the drive, though its folder and files are still
    // there.
    if (withShare) table << "40 27 0:50 / " << nas << " rw,relatime - nfs4 server:/export rw\n";
  }

  nlohmann::json preferences() {
    std::ifstream in(sandbox.configHome + "/com.quietforge.Vantle/preferences.json");
    // With exceptions off, text that is not JSON gives a discarded value instead of a throw from
    // the parser.
    return nlohmann::json::parse(in, nullptr, false);
  }

  void writePreferences(const std::string& text) {
    fs::create_directories(sandbox.configHome + "/com.quietforge.Vantle");
    std::ofstream(sandbox.configHome + "/com.quietforge.Vantle/preferences.json") << text;
  }
};

TEST_F(AppDrivesTest, AScopeTurnedOffIsUnloadedStaysOffAndComesBackWhenTurnedOn) {
  // A key that has nothing to do with scopes, to show further down that saving keeps what else is
  // in the file.
  writePreferences(R"({"theme": "dark"})");
  std::string other = sandbox.root + "/projects";
  makeAt(other + "/roadmap.md");
  make("notes/roadmap-old.md");
  startRealApp({"--no-tcp", "--folder", sandbox.home, "--folder", other});

  auto listed = run({"scope", "list"});
  // The scope's own folder is not counted: home has notes and roadmap-old.md, which makes 2, and
  // projects has roadmap.md alone.
  EXPECT_EQ(listed.out, "home (" + sandbox.home + "): on, 2 entries\n" + other + ": on, 1 entry\n");
  auto found = run({"roadmap"});
  EXPECT_NE(found.out.find(other + "/roadmap.md"), std::string::npos) << found.out;

  auto off = run({"scope", "disable", other});
  EXPECT_EQ(off.status, 0) << off.err;
  EXPECT_EQ(off.out, "Disabled " + other + "; its index is unloaded\n");
  // Compared whole, so one leftover match from the unloaded scope would fail it.
  EXPECT_EQ(run({"roadmap"}).out, home("notes/roadmap-old.md\n"));
  auto status = nlohmann::json::parse(run({"status", "--json"}).out);
  EXPECT_EQ(status["scopes"][1]["enabled"], false);
  EXPECT_EQ(status["scopes"][1]["count"], 0);
  EXPECT_EQ(preferences()["disabledScopes"], nlohmann::json::array({other}));
  EXPECT_EQ(preferences()["theme"], "dark");

  // Still off after a restart.
  realApp->stop();
  // Asks for the folder again just as before, so only the saved preference can keep it off.
  startRealApp({"--no-tcp", "--folder", sandbox.home, "--folder", other});
  EXPECT_EQ(run({"roadmap"}).out, home("notes/roadmap-old.md\n"));
  EXPECT_EQ(run({"scope", "disable", other}).out, other + " already off\n");

  EXPECT_EQ(run({"scope", "enable", other}).out, "Enabled " + other + "; indexing now\n");
  // The command answers before the walk is done, so the file may turn up some time later.
  EXPECT_TRUE(waitUntil(
      [&] { return run({"roadmap"}).out.find(other + "/roadmap.md") != std::string::npos; }));
  EXPECT_EQ(preferences()["disabledScopes"], nlohmann::json::array());
}

TEST_F(AppDrivesTest, ScopeRequestsTheAppCannotCarryOutAreRefused) {
  writePreferences("{not json");
  startRealApp();
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  // In the second case home is a scope the app knows, yet the unknown name beside it gets the
  // request refused.
  for (const Case& c : std::vector<Case>{
           {{"scope", "enable"}, "Error: Name the scopes to enable: home\n"},
           {{"scope", "disable", "home", "system"},
            "Error: Unknown scope \"system\". This app indexes: home\n"},
       }) {
    auto result = run(c.args);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, c.err);
  }
  // A preferences file it cannot read is left as it is, and nothing is turned off.
  auto refused = run({"scope", "disable", "home"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("preferences"), std::string::npos) << refused.err;
  std::ifstream in(sandbox.configHome + "/com.quietforge.Vantle/preferences.json");
  // Read as raw text, since the point is that the broken content is unchanged.
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "{not json");
  EXPECT_EQ(nlohmann::json::parse(run({"status", "--json"}).out)["scopes"][0]["enabled"], true);
}

TEST_F(AppDrivesTest, EverythingIsBuiltOnFirstUseWithoutTheUsersRulesAndCanBeTurnedOffAndDeleted) {
  std::string disk = sandbox.root + "/disk";
  makeAt(disk + "/opt/tool/ledger.db");
  // Under home but in .git, so the normal search does not find it, and outside the disk the
  // Everything index walks.
  make("proj/.git/objects/ledger.pack");
  startRealApp({"--no-tcp", "--everything-root", disk});

  EXPECT_EQ(nlohmann::json::parse(run({"status", "--json"}).out)["everything"], "unloaded");
  EXPECT_EQ(run({"everything"}).out,
            "Everything: on, not built: the next Everything search walks the local disks; no "
            "saved copy on disk (vantle-app keeps it in memory)\n");
  // The normal search keeps to its scopes and rules; the Everything search reads its own index.
  EXPECT_EQ(run({"ledger"}).out, "");
  // Builds the index and waits for it, so the match is already in this first answer.
  auto everything = run({"search", "--everything", "ledger"});
  EXPECT_EQ(everything.status, 0) << everything.err;
  EXPECT_EQ(everything.out, disk + "/opt/tool/ledger.db\n");
  auto status = nlohmann::json::parse(run({"status", "--json"}).out);
  EXPECT_EQ(status["everything"], "ready");
  // opt, opt/tool and ledger.db make 3; the root is not counted.
  EXPECT_EQ(status["everythingCount"], 3);

  auto off = run({"everything", "off"});
  EXPECT_EQ(off.out, "Everything is off\n");
  EXPECT_EQ(preferences()["everythingEnabled"], false);
  auto refused = run({"search", "--everything", "ledger"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.err,
            "error: The Everything index is off; turn it on with: vantle everything on\n");
  EXPECT_EQ(run({"reindex", "--everything"}).status, 1);

  EXPECT_EQ(run({"everything", "on"}).out,
            "Everything is on; the next Everything search builds it\n");
  auto waited = run({"reindex", "--everything", "--wait"}, {}, 60);
  EXPECT_EQ(waited.status, 0) << waited.err;
  EXPECT_TRUE(std::regex_match(waited.out, std::regex("everything: 3 entries in [0-9]+s\n")))
      << waited.out;

  EXPECT_EQ(run({"everything", "delete"}).status, 0);
  // Deleting drops the index but leaves it turned on, so the search below builds it again.
  EXPECT_EQ(nlohmann::json::parse(run({"status", "--json"}).out)["everything"], "unloaded");
  EXPECT_EQ(run({"search", "--everything", "ledger"}).out, disk + "/opt/tool/ledger.db\n");
}

TEST_F(AppDrivesTest, EverythingStaysOutOfVirtualFileSystemsAndDrivesAndFollowsWatchedFolders) {
  std::string disk = sandbox.root + "/disk";
  makeAt(disk + "/srv/kernel-stats/cpu");
  makeAt(disk + "/srv/share/cpu-notes.txt");
  {
    std::ofstream table(mountTable());
    // Both folders hold ordinary files, so it is these lines that tell the app that one is virtual
    // and the other a share.
    table << "28 27 0:5 / " << disk << "/srv/kernel-stats rw - proc proc rw\n"
          << "29 27 0:51 / " << disk << "/srv/share rw - nfs4 server:/export rw\n";
  }
  make("docs/cpu-budget.txt");
  startRealApp({"--no-tcp", "--everything-root", sandbox.root});
  auto found = run({"search", "--everything", "cpu"});
  EXPECT_EQ(found.status, 0) << found.err;
  // Three files match cpu; the two below the mounts in the table are left out.
  EXPECT_EQ(found.out, home("docs/cpu-budget.txt\n"));
  // A file made in a watched folder reaches the Everything index too.
  make("docs/cpu-plan.txt");
  // No new walk is asked for, so the file has to arrive through the watch on home.
  EXPECT_TRUE(waitUntil([&] {
    return run({"search", "--everything", "cpu"}).out.find(home("docs/cpu-plan.txt")) !=
           std::string::npos;
  }));
}

TEST_F(AppDrivesTest, ADriveIsIndexedWhenPluggedInKeptWhileUnpluggedAndRemovedOnRequest) {
  makeAt(nas + "/photos/holiday.jpg");
  writeMountTable(true);
  startRealApp();
  EXPECT_TRUE(waitUntil([&] { return run({"holiday"}).out == nas + "/photos/holiday.jpg\n"; }));
  // The 2 entries are photos and holiday.jpg.
  EXPECT_EQ(run({"volume"}).out, "nas (" + nas +
                                     ", nfs4): plugged in, on, 2 entries, live updates, walked "
                                     "again every 1 week, hidden files skipped\n");
  auto status = nlohmann::json::parse(run({"status", "--json"}).out);
  ASSERT_EQ(status["volumes"].size(), 1u);
  EXPECT_EQ(status["volumes"][0]["path"], nas);
  EXPECT_EQ(status["volumes"][0]["following"], "live");

  // Live changes on the drive come in.
  makeAt(nas + "/photos/holiday-2.jpg");
  EXPECT_TRUE(
      waitUntil([&] { return run({"holiday"}).out.find("holiday-2") != std::string::npos; }));

  // Unplugged: still found, and it cannot be removed until then.
  EXPECT_EQ(run({"volume", "remove", "nas"}).err,
            "Error: nas is plugged in: a connected drive can only be disabled\n");
  writeMountTable(false);
  EXPECT_TRUE(waitUntil([&] {
    return run({"volume", "list", nas}).out.find("not plugged in") != std::string::npos;
  }));
  EXPECT_NE(run({"holiday"}).out.find(nas + "/photos/holiday.jpg"), std::string::npos);
  // A search of every drive alone names the drives it read.
  make("holiday-plans.txt");
  // Waits until a match outside the drive is indexed; otherwise the count of 2 below would not
  // show that home is left out.
  EXPECT_TRUE(waitUntil([&] { return run({"holiday"}).out.find("plans") != std::string::npos; }));
  auto drives = nlohmann::json::parse(run({"search", "--all-drives", "--json", "holiday"}).out);
  EXPECT_EQ(drives["results"].size(), 2u) << drives;
  EXPECT_EQ(drives["status"], "2 matches on nas (not plugged in)");
  // Written in capitals to show that a drive's name is matched without regard to case.
  EXPECT_EQ(run({"volume", "remove", "NAS"}).out, "Removed the index of nas\n");
  EXPECT_EQ(run({"holiday"}).out, home("holiday-plans.txt\n"));
  EXPECT_EQ(run({"volume"}).out, "No drives\n");
  EXPECT_EQ(run({"search", "--all-drives", "holiday"}).err,
            "error: No drive is indexed: vantle volume list shows them\n");

  // Plugged in again, it is a new drive and is walked.
  writeMountTable(true);
  // Its index was removed, so holiday-2 can be found only after a new walk.
  EXPECT_TRUE(
      waitUntil([&] { return run({"holiday"}).out.find("holiday-2") != std::string::npos; }));
}

TEST_F(AppDrivesTest, ADrivesSettingsAreCheckedKeptAndApplied) {
  makeAt(nas + "/ledger.ods");
  writeMountTable(true);
  writePreferences(R"({"disableAutomaticVolumeIndexing": true, "theme": "dark"})");
  startRealApp();
  // New drives wait to be turned on.
  EXPECT_TRUE(waitUntil([&] { return run({"volume"}).out.find("nas (") == 0; }));
  // Listed is not indexed: the drive is known by now, but its file is not found until it is
  // enabled.
  EXPECT_EQ(run({"ledger"}).out, "");
  EXPECT_EQ(run({"volume", "enable", "nas"}).out, "nas is on; indexing it now\n");
  EXPECT_TRUE(waitUntil([&] { return run({"ledger"}).out == nas + "/ledger.ods\n"; }));

  struct Case {
    std::vector<std::string> args;
    std::string out;
    std::string err;
  };
  // The rows run in order on one app, and what they leave is checked below. A refused value must
  // not replace an accepted one: 7200 (2 hours) stays after 60 is turned down. The last row names
  // an unknown drive, so it does not undo the unfollow before it.
  for (const Case& c : std::vector<Case>{
           {{"volume", "interval", "nas", "7200"}, "nas is walked again every 2 hours\n", ""},
           {{"volume", "interval", "nas", "60"},
            "",
            "Error: The interval must be from 3600 (1 hour) to 2419200 (4 weeks) seconds\n"},
           {{"volume", "icon", nas, "externaldrive"}, "nas shows the icon externaldrive\n", ""},
           {{"volume", "watcher-scope", "nas", "all-devices"},
            "",
            "Error: all-devices needs an SMB share; nas is nfs4\n"},
           {{"volume", "watcher-scope", "nas", "everything"},
            "nas follows the changes of everyone\n",
            ""},
           {{"volume", "index-hidden", "nas"},
            "nas: hidden files are indexed; walking it again\n",
            ""},
           {{"volume", "unfollow", "nas"},
            "nas: live updates off; its interval walk keeps it current\n",
            ""},
           {{"volume", "follow", "thumbdrive"},
            "",
            "Error: No drive named \"thumbdrive\"; vantle volume list shows them\n"},
       }) {
    auto result = run(c.args);
    EXPECT_EQ(result.out, c.out) << c.args[1];
    EXPECT_EQ(result.err, c.err) << c.args[1];
  }
  // Kept under the drive's path, whether the command gave its name or its path.
  nlohmann::json stored = preferences()["volumes"][nas];
  EXPECT_EQ(stored["interval"], 7200);
  EXPECT_EQ(stored["icon"], "externaldrive");
  EXPECT_EQ(stored["watcherScope"], "everything");
  EXPECT_EQ(stored["hiddenFiles"], true);
  EXPECT_EQ(stored["followed"], false);
  EXPECT_EQ(preferences()["theme"], "dark");

  // Not followed: a new file waits for a walk.
  makeAt(nas + "/ledger-2026.ods");
  // There is nothing to wait for when a file must stay unfound, so this gives a live update time
  // to show up if one were still on.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  EXPECT_EQ(run({"ledger"}).out, nas + "/ledger.ods\n");
  EXPECT_EQ(run({"reindex", "--scope", nas}).status, 0);
  EXPECT_TRUE(waitUntil(
      [&] { return run({"ledger"}).out == nas + "/ledger.ods\n" + nas + "/ledger-2026.ods\n"; }));

  EXPECT_EQ(run({"volume", "disable", "nas"}).out, "nas is off; its index is unloaded\n");
  EXPECT_EQ(run({"ledger"}).out, "");
}

}  // namespace
}  // namespace app_drives_test
}  // namespace vantle::e2e
