// `vantle mac` and `vantle cloud` against the real app stand-in: other computers kept in the
// preferences, and cloud folders taken out of the index and put back.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "tests/e2e/real_app.hpp"

namespace vantle::e2e {
namespace app_macs_cloud_test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Runs the command-line tool against an app started in a sandbox and checks two features that keep
// their state in one preferences file: the list of other computers and the list of cloud folders
// that are turned off. Each test writes that file before it starts the app, sends commands, then
// compares the printed answers with the JSON left on disk. The cloud test also searches after each
// change, so the index is checked along with the file. Both tests end by overwriting the file with
// broken text, so steps that need readable preferences have to come before that.
class MacsAndCloud : public AppTest {
 protected:
  std::string preferencesFile() {
    return sandbox.configHome + "/com.quietforge.Vantle/preferences.json";
  }

  // Creates the folder first, since an output stream does not create missing folders. The old
  // contents are replaced whole, and the temporary stream is closed at the end of the statement,
  // so a command run next reads the complete text.
  void writePreferences(const std::string& text) {
    fs::create_directories(sandbox.configHome + "/com.quietforge.Vantle");
    std::ofstream(preferencesFile()) << text;
  }

  // Returns the raw text, not parsed JSON, so that a file that is not valid JSON can still be
  // compared byte for byte. A missing file reads as an empty string.
  std::string preferencesText() {
    std::ifstream in(preferencesFile());
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  // The lines `vantle <query>` prints, in any order.
  std::set<std::string> found(const std::string& query) {
    // A set makes the comparison independent of result order, but it also merges repeats: a path
    // printed twice would go unnoticed here.
    std::set<std::string> lines;
    std::istringstream out(run({query}).out);
    for (std::string line; std::getline(out, line);) lines.insert(line);
    return lines;
  }
};

TEST_F(MacsAndCloud, OtherComputersAreAddedSwitchedAndRemoved) {
  // The theme has nothing to do with other computers. It is there so that the later check can show
  // that editing the list keeps unrelated keys.
  writePreferences(R"({"theme": "dark"})");
  // Both paths lie in the sandbox and nothing is created at them, so the discovery answers below
  // do not depend on whether the machine running the test has Tailscale or a system bus.
  startRealApp({"--no-tcp", "--tailscale", sandbox.root + "/no-tailscale"},
               {"DBUS_SYSTEM_BUS_ADDRESS=unix:path=" + sandbox.root + "/no-bus"});
  EXPECT_EQ(run({"mac"}).out, "No other computers added\n");
  // Nothing answers for them here: they are added, and the answer says they are not paired.
  const std::string notPaired =
      ": is its file server on?); to pair it, turn File server on there, remove it and add it "
      "again, or add it with a pairing link from it\n";
  // No port is given, yet the answer names 29056: that is the port used when the address has none.
  EXPECT_EQ(run({"mac", "add", "studio.local"}).out,
            "Added studio.local, not paired (Could not connect to studio.local:29056" + notPaired);
  EXPECT_EQ(run({"mac", "add", "vantle://pair?host=nas&port=29056&code=k3y"}).out,
            "Added nas, not paired (Could not connect to nas:29056" + notPaired);
  // The name is matched without regard to case: "NAS" finds the entry added as "nas", and the
  // answer keeps the stored spelling.
  EXPECT_EQ(run({"mac", "every-search", "NAS"}).out,
            "nas at nas:29056: searched in every search\n");
  EXPECT_EQ(run({"mac", "disable", "studio.local"}).out, "studio.local: not searched\n");
  EXPECT_EQ(run({"mac", "list"}).out,
            "studio.local: not searched\nnas at nas:29056: searched in every search\n");
  // Computers are listed in the order they were added, so index 1 is nas. The listing calls the
  // flag "inEverySearch", while the preferences file checked below stores it as "everySearch".
  auto listed = json::parse(run({"mac", "list", "--json"}).out);
  EXPECT_EQ(listed["macs"][1],
            json::parse(R"({"name": "nas", "address": "nas", "port": 29056, "enabled": true,
                            "inEverySearch": true, "lastSearchReached": null})"));

  struct Refusal {
    std::vector<std::string> args;
    std::string err;
  };
  // Duplicates are found regardless of case, and the message shows the stored spelling. The "--"
  // ends the options, so "-rf" is judged as a host name and not as flags.
  for (const Refusal& c : std::vector<Refusal>{
           {{"mac", "add", "STUDIO.local"}, "Error: \"studio.local\" is added already\n"},
           {{"mac", "add", "--", "-rf"},
            "Error: \"-rf\" is neither a host name nor a pairing link: give a host name such as "
            "studio.local, or a pairing link such as vantle://pair?host=studio.local\n"},
           {{"mac", "add", "vantle://pair?code=1"},
            "Error: The pairing link names no host: \"vantle://pair?code=1\"\n"},
           {{"mac", "enable", "attic"},
            "Error: No other computer named \"attic\" has been added\n"},
       }) {
    auto result = run(c.args);
    EXPECT_EQ(result.status, 1) << c.args.back();
    EXPECT_EQ(result.err, c.err);
  }

  EXPECT_EQ(run({"mac", "remove", "studio.local"}).out, "Removed studio.local\n");
  auto stored = json::parse(preferencesText());
  EXPECT_EQ(stored["theme"], "dark");
  EXPECT_EQ(stored["otherMacs"],
            json::parse(R"([{"name": "nas", "address": "nas", "port": 29056, "enabled": true,
                             "everySearch": true}])"));

  // Neither an Avahi daemon nor Tailscale is there to be asked: the answer says so, in time.
  auto started = std::chrono::steady_clock::now();
  auto discovered = run({"mac", "discover"});
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
  EXPECT_EQ(discovered.status, 0) << discovered.err;
  // Searching backwards from position 0 can match only at the start, so this is a prefix test. It
  // stops at the opening bracket because the reason that follows is not pinned down.
  EXPECT_EQ(discovered.out.rfind("No other computers found on the local network or the tailnet\n"
                                 "The local network was not searched: the Avahi daemon is not "
                                 "running (",
                                 0),
            0u)
      << discovered.out;
  EXPECT_NE(discovered.out.find("\nThe tailnet was not searched: Tailscale is not installed\n"),
            std::string::npos)
      << discovered.out;
  auto none = json::parse(run({"mac", "discover", "--json"}).out);
  EXPECT_EQ(none["found"], json::array());
  EXPECT_EQ(none["notSearched"]["tailnet"], "Tailscale is not installed");
  EXPECT_TRUE(none["notSearched"]["local network"].is_string());

  // A file edited by hand into garbage is refused and kept byte for byte.
  writePreferences("{oops");
  auto refused = run({"mac", "add", "attic"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("is not a JSON object"), std::string::npos) << refused.err;
  EXPECT_EQ(preferencesText(), "{oops");
  // With the file unreadable as JSON, listing still works but shows no computers, although nas was
  // stored before the overwrite.
  EXPECT_EQ(run({"mac", "list"}).out, "No other computers added\n");
}

TEST_F(MacsAndCloud, ACloudFolderTurnedOffLeavesTheIndexAndComesBackWhenTurnedOn) {
  make("Dropbox/report-zephyr.txt");
  make("Dropbox/sub/notes-zephyr.md");
  // Two folders of the same provider make the bare name "OneDrive" ambiguous, which the refusals
  // below rely on.
  make("OneDrive - Contoso/");
  make("OneDrive - Fabrikam/");
  make("work-drive/remote-zephyr.txt");
  make("Documents/plan-zephyr.txt");
  // A made-up mount table in the mountinfo layout: the last row gives work-drive the type
  // fuse.rclone and the source "work:", which is where "(rclone, work)" in the listing comes from.
  // Nothing is really mounted.
  const std::string table = sandbox.root + "/mountinfo";
  std::ofstream(table) << "22 27 0:21 / /sys rw - sysfs sysfs rw\n"
                       << "27 1 254:0 / / rw - ext4 /dev/vda1 rw\n"
                       << "90 27 0:60 / " << home("work-drive") << " rw - fuse.rclone work: rw\n";
  writePreferences(R"({"theme": "dark"})");
  startRealApp({"--no-tcp", "--mount-table", table});

  // The file in Documents lies outside the cloud folders, so it must stay findable throughout.
  const std::set<std::string> everything = {
      home("Dropbox/report-zephyr.txt"), home("Dropbox/sub/notes-zephyr.md"),
      home("work-drive/remote-zephyr.txt"), home("Documents/plan-zephyr.txt")};
  EXPECT_EQ(found("zephyr"), everything);
  // The count covers what is inside a folder, subfolders included, but not the folder itself:
  // Dropbox has two files and "sub", which makes 3.
  EXPECT_EQ(run({"cloud"}).out, "Dropbox: " + home("Dropbox") + " (Dropbox), indexed, 3 entries\n" +
                                    "OneDrive - Contoso: " + home("OneDrive - Contoso") +
                                    " (OneDrive, Contoso), indexed, 0 entries\n" +
                                    "OneDrive - Fabrikam: " + home("OneDrive - Fabrikam") +
                                    " (OneDrive, Fabrikam), indexed, 0 entries\n" + "work-drive: " +
                                    home("work-drive") + " (rclone, work), indexed, 1 entry\n");

  auto off = run({"cloud", "disable", "dropbox"});
  EXPECT_EQ(off.status, 0) << off.err;
  EXPECT_EQ(off.out, "Turned off Dropbox: 3 entries left the index\n");
  EXPECT_EQ(found("zephyr"), (std::set<std::string>{home("work-drive/remote-zephyr.txt"),
                                                    home("Documents/plan-zephyr.txt")}));
  // The folder itself stays: what keeps the contents out is a rule about what is inside it.
  EXPECT_EQ(run({"index", "has", home("Dropbox")}).out, home("Dropbox") + ": indexed\n");
  auto stored = json::parse(preferencesText());
  EXPECT_EQ(stored["theme"], "dark");
  // The full path is stored, not the name typed in the command.
  EXPECT_EQ(stored["disabledCloudFolders"], json::array({home("Dropbox")}));
  auto listed = json::parse(run({"cloud", "list", "--json"}).out);
  EXPECT_EQ(listed["folders"][0], json({{"name", "Dropbox"},
                                        {"provider", "Dropbox"},
                                        {"path", home("Dropbox")},
                                        {"mounted", false},
                                        {"enabled", false},
                                        {"indexed", false},
                                        {"entries", 0}}));
  auto refresh = run({"cloud", "refresh", "Dropbox"});
  EXPECT_EQ(refresh.status, 1);
  EXPECT_EQ(refresh.err,
            "Error: Dropbox is turned off; turn it on with: vantle cloud enable Dropbox\n");

  EXPECT_EQ(run({"cloud", "enable", "~/Dropbox"}).out, "Turned on Dropbox: indexing it again\n");
  // The enable command answers before the folder is indexed again, so the search is repeated until
  // the results are back.
  EXPECT_TRUE(waitUntil([&] { return found("zephyr") == everything; }));
  EXPECT_EQ(json::parse(preferencesText())["disabledCloudFolders"], json::array());
  // "work" is not the folder's name but the label shown after rclone in the listing, and it is
  // enough to pick out work-drive.
  EXPECT_EQ(run({"cloud", "refresh", "work"}).out, "Refreshed work-drive\n");
  EXPECT_EQ(run({"cloud", "refresh"}).out, "Refreshed 4 of 4 cloud folders\n");
  EXPECT_EQ(found("zephyr"), everything);

  struct Refusal {
    std::vector<std::string> args;
    std::string err;
  };
  // The first name fits two folders, so the answer lists both and changes neither. Documents
  // exists on disk but is not a cloud folder, so the answer lists the ones that are.
  for (const Refusal& c : std::vector<Refusal>{
           {{"cloud", "disable", "OneDrive"},
            "Error: \"OneDrive\" names 2 cloud folders: OneDrive - Contoso (" +
                home("OneDrive - Contoso") + "), OneDrive - Fabrikam (" +
                home("OneDrive - Fabrikam") + "); give its name or path\n"},
           {{"cloud", "enable", "Documents"},
            "Error: No cloud folder named \"Documents\"; the cloud folders are Dropbox (" +
                home("Dropbox") + "), OneDrive - Contoso (" + home("OneDrive - Contoso") +
                "), OneDrive - Fabrikam (" + home("OneDrive - Fabrikam") + "), work-drive (" +
                home("work-drive") + ")\n"},
       }) {
    auto result = run(c.args);
    EXPECT_EQ(result.status, 1) << c.args.back();
    EXPECT_EQ(result.err, c.err);
  }

  // A preferences file edited by hand into garbage: nothing changes, in the file or the index.
  writePreferences("{oops");
  auto refused = run({"cloud", "disable", "Dropbox"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("is not a JSON object"), std::string::npos) << refused.err;
  EXPECT_EQ(preferencesText(), "{oops");
  EXPECT_EQ(found("zephyr"), everything);
}

}  // namespace
}  // namespace app_macs_cloud_test
}  // namespace vantle::e2e
