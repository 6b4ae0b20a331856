// The cloud storage folders a Linux user has.
#include "app/drives/cloud_folders.hpp"

#include <algorithm>

#include "link/ascii_case.hpp"
#include "platform/directory_listing.hpp"
#include "platform/paths.hpp"

namespace vantle::app {
namespace {

// The two tables use name differently: in kSyncFolders it is the beginning of a home folder's
// name, in kCloudMounts the whole type of a mount.
struct Known {
  std::string_view name;
  std::string_view provider;
};

// The folder names sync clients make in the home folder, and whose they are.
constexpr Known kSyncFolders[] = {
    {"Dropbox", "Dropbox"},
    {"Google Drive", "Google Drive"},
    {"GoogleDrive", "Google Drive"},
    {"OneDrive", "OneDrive"},
    {"Nextcloud", "Nextcloud"},
    {"ownCloud", "ownCloud"},
    {"Seafile", "Seafile"},
    {"SeaDrive", "Seafile"},
    {"pCloudDrive", "pCloud"},
    {"pCloud Drive", "pCloud"},
    {"MEGA", "MEGA"},
    {"MEGAsync", "MEGA"},
    {"Box", "Box"},
    {"Box Sync", "Box"},
    {"Proton Drive", "Proton Drive"},
    {"Yandex.Disk", "Yandex Disk"},
    {"Tresorit", "Tresorit"},
    {"Koofr", "Koofr"},
};

// The FUSE file systems of cloud drives, by their type in the mount table.
constexpr Known kCloudMounts[] = {
    {"fuse.rclone", "rclone"},
    {"fuse.onedriver", "OneDrive"},
    {"fuse.google-drive-ocamlfuse", "Google Drive"},
    {"fuse.gdrivefs", "Google Drive"},
    {"fuse.gdfs", "Google Drive"},
    {"fuse.dbxfs", "Dropbox"},
    {"fuse.seadrive", "Seafile"},
    {"fuse.s3fs", "Amazon S3"},
    {"fuse.gcsfuse", "Google Cloud Storage"},
};

// The provider and account of a home folder named `name`, or nothing when no client makes it:
// "Dropbox", "Dropbox (Personal)" or "OneDrive - Contoso".
std::optional<CloudFolder> syncFolderNamed(std::string_view name) {
  // A matching beginning is not enough: what follows must be nothing, " (account)" or " -
  // account". Otherwise the later rows get their turn: "Box Sync" leaves " Sync" at the "Box" row
  // and is then matched whole by its own. "Dropbox-old" matches no row. Letter case counts.
  for (const Known& known : kSyncFolders) {
    if (!name.starts_with(known.name)) continue;
    std::string_view rest = name.substr(known.name.size());
    CloudFolder folder;
    folder.name = std::string(name);
    folder.provider = std::string(known.provider);
    if (rest.empty()) return folder;
    // The brackets and the space take three characters, so a longer rest holds an account of at
    // least one. " (Personal)" has 11 characters, and the 8 from position 2 are "Personal".
    if (rest.size() > 3 && rest.starts_with(" (") && rest.ends_with(")")) {
      folder.account = std::string(rest.substr(2, rest.size() - 3));
      return folder;
    }
    if (rest.size() > 3 && rest.starts_with(" - ")) {
      folder.account = std::string(rest.substr(3));
      return folder;
    }
  }
  return std::nullopt;
}

}  // namespace

// Home folders are gathered before mounts, so that a mount can be matched to a folder already
// listed. The match compares paths as text, so home must come without a trailing "/".
std::vector<CloudFolder> findCloudFolders(const std::string& home,
                                          const std::vector<platform::Mount>& mounts) {
  std::vector<CloudFolder> folders;
  std::vector<std::string> names;
  platform::listDirectory(home, [&](std::string_view name, platform::EntryType type) {
    if (type == platform::EntryType::folder) names.emplace_back(name);
  });
  // Sorted by bytes, so the result does not depend on the order in which the directory is read.
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    if (auto folder = syncFolderNamed(name)) {
      folder->path = home + "/" + name;
      folders.push_back(std::move(*folder));
    } else if (name == "Insync") {
      // One folder per account, each named by the account's e-mail address.
      std::vector<std::string> accounts;
      platform::listDirectory(home + "/Insync",
                              [&](std::string_view account, platform::EntryType type) {
                                if (type == platform::EntryType::folder)
                                  accounts.emplace_back(account);
                              });
      std::sort(accounts.begin(), accounts.end());
      for (const std::string& account : accounts) {
        // The Insync folder itself is not listed, just the account folders in it, and each has the
        // account as its name too.
        folders.push_back({account, "Insync", account, home + "/Insync/" + account, false});
      }
    }
  }
  for (const platform::Mount& mount : mounts) {
    auto known = std::find_if(std::begin(kCloudMounts), std::end(kCloudMounts),
                              [&](const Known& k) { return k.name == mount.type; });
    if (known == std::end(kCloudMounts)) continue;
    // rclone names the remote before a ":" in the source ("work-drive:Projects").
    std::string account;
    // A source without ":" is taken whole, since find then gives npos. For the other providers the
    // account stays empty.
    if (known->provider == "rclone") account = mount.source.substr(0, mount.source.find(':'));
    // Also finds a mount listed earlier in this loop, so two mounts on one path give one entry.
    auto same = std::find_if(folders.begin(), folders.end(),
                             [&](const CloudFolder& f) { return f.path == mount.mountPoint; });
    if (same != folders.end()) {
      same->mounted = true;
      // What the folder's name told wins. An rclone mount of "work:" on ~/Dropbox keeps the
      // provider "Dropbox" and gains the account "work"; on "~/Dropbox (Personal)" the account
      // stays "Personal".
      if (same->account.empty()) same->account = account;
      continue;
    }
    folders.push_back({std::string(platform::lastName(mount.mountPoint)),
                       std::string(known->provider), account, mount.mountPoint, true});
  }
  return folders;
}

std::vector<CloudFolder> cloudFoldersNamed(const std::vector<CloudFolder>& folders,
                                           const std::string& location,
                                           const std::optional<std::string>& path) {
  std::vector<CloudFolder> named;
  // Appends copies of the matching folders in the order of the list, so several can come back.
  auto pick = [&](auto matches) {
    for (const CloudFolder& folder : folders) {
      if (matches(folder)) named.push_back(folder);
    }
  };
  if (path) {
    pick([&](const CloudFolder& f) { return f.path == *path; });
    return named;
  }
  pick([&](const CloudFolder& f) { return link::sameIgnoringAsciiCase(f.name, location); });
  // With "Dropbox" and "Dropbox (Personal)" both listed, "dropbox" picks the first alone. If just
  // the second is there, its provider matches here.
  if (named.empty()) {
    pick([&](const CloudFolder& f) {
      // The test for an empty account keeps an empty location from matching every folder that
      // shows no account.
      return link::sameIgnoringAsciiCase(f.provider, location) ||
             (!f.account.empty() && link::sameIgnoringAsciiCase(f.account, location));
    });
  }
  return named;
}

}  // namespace vantle::app
