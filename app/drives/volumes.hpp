// The drives: what the mount table says a user plugged in or mounted (removable disks under
// /media and /run/media, anything under /mnt, network shares), each one a scope of the index named
// by where it is mounted.
//
// A drive that goes away keeps its index, so its files are still found while it is unplugged;
// plugging it in again walks it. Each drive's settings live in the preferences under "volumes",
// keyed by mount point: whether it is indexed, followed live, how often it is walked again, its
// icon, and for network shares whether hidden files are indexed and whose changes are followed.
#pragma once

#include <cstdint>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "app/index/index_store.hpp"

namespace vantle::app {

struct VolumeSettings {
  std::optional<bool> enabled;  // none: as the automatic indexing setting says
  bool followed = true;
  int64_t interval = 604800;  // seconds between walks
  std::string icon;           // "" for its kind's
  bool hiddenFiles = false;
  std::string watcherScope;  // "" for the default of its kind

  static VolumeSettings from(const nlohmann::json& entry);
  nlohmann::json json() const;
};

struct Volume {
  size_t scope = 0;
  std::string name;  // the mount point's last component
  std::string path;  // the mount point
  std::string type;  // the file system
  bool mounted = false;
  bool network = false;
  // Removed by the user while unplugged: out of the lists until it is plugged in again.
  bool forgotten = false;
  VolumeSettings settings;
};

class Volumes {
 public:
  Volumes(IndexStore& store, std::string preferencesFile, std::string mountTable);

  // Reads the mount table again; drives that appeared get a scope (walked when on), drives that
  // went away stop their walks and keep their indexes. Cheap when nothing changed.
  void update();
  // Walks each plugged-in drive that is on and whose interval has passed since its last walk.
  void walkDue(double now);

  std::vector<Volume> list() const;
  // The drive with this name (ASCII case ignored) or mount point ("/Volumes/<name>" names it
  // too), or nothing.
  std::optional<Volume> find(const std::string& nameOrPath) const;
  // Stores changed settings in the preferences and applies them. The error text when the
  // preferences cannot be written.
  std::optional<std::string> change(const Volume& volume, const VolumeSettings& settings);
  // Forgets a drive that is not plugged in: its index and settings go.
  std::optional<std::string> forget(const Volume& volume);

  // One status record per known drive.
  std::vector<link::VantleVolumeStatus> statuses(bool report);

 private:
  bool automaticIndexing(const nlohmann::json& preferences) const;
  void apply(const Volume& volume);

  IndexStore& store_;
  std::string preferencesFile_;
  std::string mountTable_;
  mutable std::mutex mutex_;
  std::string lastTable_;
  std::vector<Volume> volumes_;
};

}  // namespace vantle::app
