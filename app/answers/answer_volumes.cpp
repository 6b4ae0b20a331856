// Answers to the volumes requests: list the drives and change their settings.
#include "app/answers/answers.hpp"
#include "app/drives/volumes.hpp"
#include "link/decimal_integer.hpp"

namespace vantle::app {
namespace {

// Both bounds are in seconds and both are allowed values: one hour, and 28 days. The refusal in
// answerVolumes spells the numbers out, so it has to change with them.
constexpr int64_t kShortestInterval = 3600;
constexpr int64_t kLongestInterval = 2419200;

// Uses the largest unit that divides the seconds exactly, so nothing is rounded: 604800 is "1
// week", 90000 is "25 hours" because it is no whole number of days, and 5400 stays "5400 seconds".
std::string intervalText(int64_t seconds) {
  struct Unit {
    int64_t seconds;
    const char* name;
  };
  // The order matters: every whole week is also a whole number of days and hours, so the largest
  // unit has to be tried first.
  for (Unit unit : {Unit{604800, "week"}, Unit{86400, "day"}, Unit{3600, "hour"}}) {
    if (seconds % unit.seconds == 0) {
      int64_t count = seconds / unit.seconds;
      return std::to_string(count) + " " + unit.name + (count == 1 ? "" : "s");
    }
  }
  return std::to_string(seconds) + " seconds";
}

// The one-line text for a drive. What is set comes from the volume, what the index holds comes
// from the status, and both must belong to the same drive.
std::string volumeLine(const Volume& volume, const link::VantleScopeStatus& status) {
  std::string line = volume.name + " (" + volume.path + ", " + volume.type + "): ";
  line.append(volume.mounted ? "plugged in" : "not plugged in");
  line.append(status.enabled ? ", on" : ", off");
  // For a drive that is off, the count, live updates and interval are left out, since they
  // describe an index that is not in use.
  if (status.enabled) {
    if (status.indexing) {
      line.append(", being indexed");
    } else if (status.indexed) {
      line.append(", ").append(entriesText(status.count));
    } else {
      line.append(", not indexed yet");
    }
    line.append(volume.settings.followed ? ", live updates" : ", no live updates");
    line.append(", walked again every ").append(intervalText(volume.settings.interval));
  }
  if (!volume.settings.icon.empty()) line.append(", icon ").append(volume.settings.icon);
  // Only a network share can skip hidden files, so the line mentions them for shares alone.
  if (volume.network) {
    line.append(volume.settings.hiddenFiles ? ", hidden files indexed" : ", hidden files skipped");
  }
  return line;
}

// The JSON twin of volumeLine. It gives the settings of a drive that is off as well, where the
// text leaves them out.
nlohmann::json volumeJson(const Volume& volume, const link::VantleScopeStatus& status) {
  nlohmann::json entry = {{"name", volume.name},
                          {"path", volume.path},
                          {"type", volume.type},
                          {"mounted", volume.mounted},
                          {"network", volume.network},
                          {"enabled", status.enabled},
                          {"indexed", status.indexed},
                          {"indexing", status.indexing},
                          {"count", status.count},
                          {"following", volume.settings.followed},
                          {"interval", volume.settings.interval},
                          {"hiddenFiles", volume.settings.hiddenFiles}};
  // An empty icon means that none was chosen, so the field is absent rather than an empty string.
  if (!volume.settings.icon.empty()) entry["icon"] = volume.settings.icon;
  if (volume.network) {
    // An empty setting and a stored "this-mac" mean the same, and readers of the JSON see only the
    // latter.
    entry["watcherScope"] =
        volume.settings.watcherScope.empty() ? "this-mac" : volume.settings.watcherScope;
  }
  // Absent, not zero, when there is no time to give.
  if (status.lastIndexedAt) entry["lastIndexedAt"] = *status.lastIndexedAt;
  return entry;
}

// The file system types that count as SMB. Only the all-devices watcher scope asks for this.
bool isSmbShare(const Volume& volume) {
  return volume.type == "cifs" || volume.type == "smb3" || volume.type == "smbfs";
}

}  // namespace

// Handles list by itself, then for the other actions checks the action and the drive before
// anything changes. Most of the branches edit a copy of the settings and share the saving at the
// end; those that return early have nothing to save.
link::VantleResponse answerVolumes(AppContext& app, const link::VantleRequest& request) {
  Volumes& volumes = *app.volumes;
  // Comes before every lookup, so that list and find below work on the updated drives.
  volumes.update();
  const std::string action = request.action.value_or("list");
  link::VantleResponse response;
  if (action == "list") {
    std::vector<Volume> shown = volumes.list();
    // A name given with list shows that drive alone.
    if (request.value) {
      auto found = volumes.find(*request.value);
      if (!found) {
        return failure("No drive named \"" + *request.value + "\"; vantle volume list shows them");
      }
      shown = {*found};
    }
    std::string text;
    nlohmann::json list = nlohmann::json::array();
    for (const Volume& volume : shown) {
      link::VantleScopeStatus status = app.store.scopeStatus(volume.scope, /*report=*/false);
      // The break goes before each line but the first, so the text has no newline at its end and
      // stays empty when there are no drives.
      if (!text.empty()) text.push_back('\n');
      text.append(volumeLine(volume, status));
      list.push_back(volumeJson(volume, status));
    }
    response.status = text.empty() ? "No drives" : text;
    response.payload = nlohmann::json({{"volumes", list}}).dump();
    return response;
  }
  // Must match the branches below. The last of them is a plain else that removes a drive's index,
  // so a name added here without a branch of its own would end up there.
  static const std::vector<std::string> kActions = {
      "enable", "disable",      "follow",      "unfollow",      "skip-reindex", "interval",
      "icon",   "index-hidden", "skip-hidden", "watcher-scope", "remove"};
  if (std::find(kActions.begin(), kActions.end(), action) == kActions.end()) {
    return failure("Unknown volume action \"" + action +
                   "\": use list, enable, disable, follow, unfollow, skip-reindex, interval, icon, "
                   "index-hidden, skip-hidden, watcher-scope or remove");
  }
  // Checked after the action, so a mistyped action is reported as such even when no drive is
  // given.
  if (!request.value) return failure(action + " needs a volume");
  auto found = volumes.find(*request.value);
  if (!found) {
    return failure("No drive named \"" + *request.value + "\"; vantle volume list shows them");
  }
  const Volume& volume = *found;
  // A copy: the branches change this one, and a refusal on the way returns without touching the
  // drive's own settings.
  VolumeSettings settings = volume.settings;
  std::string done;
  if (action == "enable" || action == "disable") {
    // The action has to be one of the two here, so a single comparison gives the new value.
    settings.enabled = action == "enable";
    done = volume.name + (action == "enable"
                              ? (volume.mounted ? " is on; indexing it now"
                                                : " is on; it is indexed when plugged in")
                              : " is off; its index is unloaded");
  } else if (action == "follow" || action == "unfollow") {
    settings.followed = action == "follow";
    done = volume.name + (settings.followed
                              ? ": live updates on"
                              : ": live updates off; its interval walk keeps it current");
  } else if (action == "skip-reindex") {
    response.status = volume.name + "'s index is not waiting for a reindex; nothing to skip";
    return response;
  } else if (action == "interval") {
    auto seconds = link::parseDecimalInteger(request.key.value_or(""));
    if (!seconds) return failure("interval needs a number of seconds");
    // Both ends are accepted: 3600 and 2419200 pass, 3599 and 2419201 do not.
    if (*seconds < kShortestInterval || *seconds > kLongestInterval) {
      return failure("The interval must be from 3600 (1 hour) to 2419200 (4 weeks) seconds");
    }
    settings.interval = *seconds;
    done = volume.name + " is walked again every " + intervalText(*seconds);
  } else if (action == "icon") {
    if (!request.key) return failure("icon needs an SF Symbol name, or none");
    // "none" is stored as the empty string, which volumeLine and volumeJson take as no icon
    // chosen.
    settings.icon = *request.key == "none" ? "" : *request.key;
    done = settings.icon.empty() ? volume.name + " shows the icon of its kind"
                                 : volume.name + " shows the icon " + settings.icon;
  } else if (action == "index-hidden" || action == "skip-hidden") {
    // The setting has a meaning for network shares only, so other drives are refused instead of
    // storing a value without effect.
    if (!volume.network) {
      return failure("Hidden files are always indexed on " + volume.name +
                     ": only a network share can skip them");
    }
    settings.hiddenFiles = action == "index-hidden";
    done = volume.name +
           (settings.hiddenFiles ? ": hidden files are indexed" : ": hidden files are skipped");
  } else if (action == "watcher-scope") {
    const std::string mode = request.key.value_or("");
    if (mode != "this-mac" && mode != "all-devices" && mode != "everything") {
      return failure("watcher-scope needs this-mac, all-devices or everything");
    }
    if (!volume.network) return failure(volume.name + " is not a network share");
    // The mode's name was checked first and the kind of drive second, so by now the drive is a
    // network share, and what is left to rule out is a share of another type, such as NFS.
    if (mode == "all-devices" && !isSmbShare(volume)) {
      return failure("all-devices needs an SMB share; " + volume.name + " is " + volume.type);
    }
    settings.watcherScope = mode;
    done = volume.name + " follows the changes of " +
           (mode == "this-mac"      ? "this computer"
            : mode == "all-devices" ? "all devices"
                                    : "everyone");
  } else {  // remove
    // Only a drive that is not plugged in can be forgotten. This branch returns by itself, because
    // saving settings for a drive just removed would make no sense.
    if (volume.mounted) {
      return failure(volume.name + " is plugged in: a connected drive can only be disabled");
    }
    if (auto error = volumes.forget(volume)) return failure(*error);
    response.status = "Removed the index of " + volume.name;
    return response;
  }
  // Saved before the walk below starts, and a failed save returns here, so no walk is started for
  // a setting that was not kept.
  if (auto error = volumes.change(volume, settings)) return failure(*error);
  // What a walk keeps changed: walk the share again.
  if ((action == "index-hidden" || action == "skip-hidden") && volume.mounted &&
      app.store.enabled(volume.scope)) {
    app.store.startWalk(volume.scope, false);
    done += "; walking it again";
  }
  response.status = done;
  return response;
}

}  // namespace vantle::app
