// Cloud folders: found by the names sync clients give them and among the mounts, named by a
// user's words, and turned off in the preferences.
#include "app/drives/cloud_folders.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/preferences/cloud_folder_switches.hpp"
#include "tests/support/sandbox.hpp"

namespace vantle::app {
namespace cloud_folders_test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Checks how cloud folders are found, picked by a user's words and switched off. The fixture lays
// out a home with real sync folders and near misses, and writes a mount table that
// `readMountTable` parses; `findCloudFolders` joins both into one list. `cloudFoldersNamed` then
// selects from that list. `described` flattens a folder to one line, so a whole result can be
// compared at once and a failure shows readable text. The switch test works on preferences JSON
// alone, without the fixture.
std::vector<std::string> described(const std::vector<CloudFolder>& folders) {
  std::vector<std::string> lines;
  for (const CloudFolder& folder : folders) {
    lines.push_back(folder.name + " | " + folder.provider + " | " + folder.account + " | " +
                    folder.path + (folder.mounted ? " | mounted" : ""));
  }
  return lines;
}

class CloudFolders : public ::testing::Test {
 protected:
  testing::Sandbox sandbox;
  std::string home;

  // The near misses are `Boxes`, lower-case `dropbox` and `Dropbox (` with its parenthesis left
  // open. They must stay out of the result, so a looser name match shows up as extra lines in the
  // first test.
  void SetUp() override {
    home = sandbox.home;
    for (const char* folder : {"Dropbox", "Dropbox (Personal)", "OneDrive - Contoso",
                               "Google Drive", "Box Sync", "Boxes", "dropbox", "Dropbox (",
                               "Insync/ana@example.com", "Insync/bob@example.com", "work-drive"}) {
      // The parent `Insync` is created along the way, since the accounts are folders inside it.
      fs::create_directories(home + "/" + folder);
    }
    std::ofstream(home + "/Nextcloud") << "a file, not a folder";
    fs::create_directories(sandbox.root + "/elsewhere");
    // A link in the home to a folder outside it. The expected list has no line for it, so a link
    // with a provider's name does not count as a sync folder.
    fs::create_directory_symlink(sandbox.root + "/elsewhere", home + "/MEGA");
  }

  // A mount table with cloud mounts (one on a folder found by its name too), a drive and the
  // kernel's own file systems.
  std::vector<platform::Mount> mounts() {
    // The temporary stream is closed at the end of this statement, so the table is complete on
    // disk before it is read back. In the table `\040` is the octal escape for a space:
    // `/mnt/one\040drive` must come out as `/mnt/one drive`.
    std::ofstream(sandbox.root + "/mountinfo")
        << "22 27 0:21 / /sys rw - sysfs sysfs rw\n"
        << "27 1 254:0 / / rw - ext4 /dev/vda1 rw\n"
        << "90 27 0:60 / " << home << "/work-drive rw - fuse.rclone work:Projects rw\n"
        << "91 27 0:61 / /mnt/one\\040drive rw - fuse.onedriver onedriver rw\n"
        << "92 27 0:62 / " << home << "/Dropbox rw - fuse.rclone dbx: rw\n"
        << "93 27 0:63 / /media/ana/USB rw - vfat /dev/sdb1 rw\n"
        << "94 27 0:64 / /run/user/1000 rw - tmpfs tmpfs rw\n"
        << "95 27 0:65 / /home/ana/remote rw - fuse.sshfs ana@host: rw\n";
    return platform::readMountTable(sandbox.root + "/mountinfo");
  }
};

TEST_F(CloudFolders, FindsSyncFoldersByNameAndCloudMounts) {
  // The vectors are compared in order, so the order of the list is checked too. `Dropbox` is both
  // a folder in the home and an rclone mount, yet appears once: provider from its name, account
  // `dbx` from the remote `dbx:`. `work-drive` has no provider's name, so it is listed as rclone
  // with the account `work`, the part of `work:Projects` before the colon. The USB drive, tmpfs
  // and sshfs mounts are left out.
  EXPECT_EQ(described(findCloudFolders(home, mounts())),
            (std::vector<std::string>{
                "Box Sync | Box |  | " + home + "/Box Sync",
                "Dropbox | Dropbox | dbx | " + home + "/Dropbox | mounted",
                "Dropbox (Personal) | Dropbox | Personal | " + home + "/Dropbox (Personal)",
                "Google Drive | Google Drive |  | " + home + "/Google Drive",
                "ana@example.com | Insync | ana@example.com | " + home + "/Insync/ana@example.com",
                "bob@example.com | Insync | bob@example.com | " + home + "/Insync/bob@example.com",
                "OneDrive - Contoso | OneDrive | Contoso | " + home + "/OneDrive - Contoso",
                "work-drive | rclone | work | " + home + "/work-drive | mounted",
                "one drive | OneDrive |  | /mnt/one drive | mounted",
            }));
  // A home that does not exist gives an empty list, not an exception.
  EXPECT_TRUE(findCloudFolders(sandbox.root + "/nowhere", {}).empty());
}

TEST_F(CloudFolders, ALocationNamesFoldersByNameBeforeProviderOrAccount) {
  std::vector<CloudFolder> folders = findCloudFolders(home, mounts());
  struct Case {
    std::string location;
    std::optional<std::string> path;
    std::vector<std::string> names;
  };
  // A folder's own name wins: `dropbox` gives `Dropbox` alone, although `Dropbox (Personal)` has
  // the same provider. `OneDrive` is no folder's name, so it falls to the provider and gives both.
  // Case is ignored. With a path the match is exact: `~/Google` finds nothing, although `Google
  // Drive` begins with it.
  for (const Case& c : std::vector<Case>{
           {"dropbox", std::nullopt, {"Dropbox"}},
           {"DROPBOX (personal)", std::nullopt, {"Dropbox (Personal)"}},
           {"personal", std::nullopt, {"Dropbox (Personal)"}},
           {"OneDrive", std::nullopt, {"OneDrive - Contoso", "one drive"}},
           {"contoso", std::nullopt, {"OneDrive - Contoso"}},
           {"Insync", std::nullopt, {"ana@example.com", "bob@example.com"}},
           {"bob@example.com", std::nullopt, {"bob@example.com"}},
           {"rclone", std::nullopt, {"work-drive"}},
           {"Nextcloud", std::nullopt, {}},
           {"~/Google Drive", home + "/Google Drive", {"Google Drive"}},
           {"/mnt/one drive", "/mnt/one drive", {"one drive"}},
           {"~/Google", home + "/Google", {}},
       }) {
    std::vector<std::string> names;
    for (const CloudFolder& folder : cloudFoldersNamed(folders, c.location, c.path)) {
      names.push_back(folder.name);
    }
    EXPECT_EQ(names, c.names) << c.location;
  }
}

TEST(CloudFolderSwitch, TheDisabledListHoldsEachPathOnceAndOnlyWhenItIsAList) {
  json preferences = {{"theme", "dark"}};
  EXPECT_EQ(setCloudFolderEnabled(preferences, "/h/Dropbox", false), std::nullopt);
  // Turning off the same folder twice must succeed without adding a second entry.
  EXPECT_EQ(setCloudFolderEnabled(preferences, "/h/Dropbox", false), std::nullopt);
  EXPECT_EQ(setCloudFolderEnabled(preferences, "/h/Box", false), std::nullopt);
  EXPECT_EQ(disabledCloudFolders(preferences), (std::vector<std::string>{"/h/Dropbox", "/h/Box"}));
  EXPECT_EQ(setCloudFolderEnabled(preferences, "/h/Dropbox", true), std::nullopt);
  // Enabling a path that is not in the list is no error and changes nothing.
  EXPECT_EQ(setCloudFolderEnabled(preferences, "/h/Never", true), std::nullopt);
  EXPECT_EQ(preferences, json({{"theme", "dark"}, {"disabledCloudFolders", {"/h/Box"}}}));

  json mixed = {{"disabledCloudFolders", {7, "/h/Box"}}};
  // The number 7 is skipped, and the valid path beside it still counts.
  EXPECT_EQ(disabledCloudFolders(mixed), std::vector<std::string>{"/h/Box"});
  json broken = {{"disabledCloudFolders", "/h/Box"}};
  auto refusal = setCloudFolderEnabled(broken, "/h/Dropbox", false);
  // Stops the test here when there is no refusal, because the next line reads through the
  // optional.
  ASSERT_TRUE(refusal);
  EXPECT_NE(refusal->find("is not a list"), std::string::npos);
  // The refused change must not replace the user's value, and reading it gives no disabled
  // folders.
  EXPECT_EQ(broken, json({{"disabledCloudFolders", "/h/Box"}}));
  EXPECT_TRUE(disabledCloudFolders(broken).empty());
}

}  // namespace
}  // namespace cloud_folders_test
}  // namespace vantle::app
