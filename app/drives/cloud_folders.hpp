// The cloud storage folders a Linux user has: the folders that sync clients keep in the home
// folder (Dropbox, Google Drive, OneDrive, Nextcloud...), and the FUSE mounts of cloud drives
// (rclone, onedriver, google-drive-ocamlfuse...) from the mount table. Each can be left out of the
// index: the preferences key "disabledCloudFolders" holds the absolute paths of those turned off
// (app/preferences/cloud_folder_switches), which the ignore rules read to keep what is inside them
// out.
//
// Sync clients name their folder after the service, with the account after it when a user has
// several: "Dropbox (Personal)", "OneDrive - Contoso". Insync keeps one folder per account,
// named by its e-mail address, in ~/Insync.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/mount_table.hpp"

namespace vantle::app {

struct CloudFolder {
  std::string name;      // the folder's own name: "Dropbox (Personal)"
  std::string provider;  // "Dropbox", "Google Drive", "rclone"...
  std::string account;   // "Personal", an e-mail address, an rclone remote; "" when none shows
  std::string path;      // absolute
  bool mounted = false;  // a FUSE mount rather than a folder a client syncs
};

// The cloud folders in `home` and among `mounts`, home folders first (by name), then mounts (in
// table order); a folder found both ways is listed once, as mounted. Only the home folder's own
// list is read: nothing is looked at inside a mount, which may be slow or hang.
std::vector<CloudFolder> findCloudFolders(const std::string& home,
                                          const std::vector<platform::Mount>& mounts);

// The folders that `location` names. `path` is the location read as a path when it looks like one
// (it holds "/" or starts with "~"): the folder at exactly that path. Otherwise the folders whose
// name is the location (ASCII case ignored) or, when none is, those whose provider or account is.
std::vector<CloudFolder> cloudFoldersNamed(const std::vector<CloudFolder>& folders,
                                           const std::string& location,
                                           const std::optional<std::string>& path);

}  // namespace vantle::app
