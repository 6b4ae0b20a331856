// The drives: the mount table read into scopes of the index, and their settings.
#include "app/drives/volumes.hpp"

#include "app/preferences/preferences_file.hpp"
#include "platform/clock.hpp"
#include "platform/mount_table.hpp"
#include "platform/paths.hpp"
#include "platform/text_file.hpp"

namespace vantle::app {

// Each key is taken only when its JSON type fits, so a missing or mistyped one leaves the default
// in place rather than failing the whole record. An absent "enabled" stays empty, which lets
// update() tell "never chosen" from an explicit false.
VolumeSettings VolumeSettings::from(const nlohmann::json& entry) {
  VolumeSettings settings;
  if (!entry.is_object()) return settings;
  if (auto it = entry.find("enabled"); it != entry.end() && it->is_boolean()) {
    settings.enabled = it->get<bool>();
  }
  if (auto it = entry.find("followed"); it != entry.end() && it->is_boolean()) {
    settings.followed = it->get<bool>();
  }
  // A string or a fraction such as 3600.5 is passed over, leaving 604800 seconds (7 × 86400, a
  // week).
  if (auto it = entry.find("interval"); it != entry.end() && it->is_number_integer()) {
    settings.interval = it->get<int64_t>();
  }
  if (auto it = entry.find("icon"); it != entry.end() && it->is_string()) {
    settings.icon = it->get<std::string>();
  }
  if (auto it = entry.find("hiddenFiles"); it != entry.end() && it->is_boolean()) {
    settings.hiddenFiles = it->get<bool>();
  }
  if (auto it = entry.find("watcherScope"); it != entry.end() && it->is_string()) {
    settings.watcherScope = it->get<std::string>();
  }
  return settings;
}

// The inverse of from(): values that are empty are left out, and reading the record back gives the
// same empty values.
nlohmann::json VolumeSettings::json() const {
  nlohmann::json entry = {
      {"followed", followed}, {"interval", interval}, {"hiddenFiles", hiddenFiles}};
  if (enabled) entry["enabled"] = *enabled;
  if (!icon.empty()) entry["icon"] = icon;
  if (!watcherScope.empty()) entry["watcherScope"] = watcherScope;
  return entry;
}

Volumes::Volumes(IndexStore& store, std::string preferencesFile, std::string mountTable)
    : store_(store),
      preferencesFile_(std::move(preferencesFile)),
      mountTable_(std::move(mountTable)) {}

// Only a stored true turns automatic indexing off; an absent or non-boolean value counts as on.
bool Volumes::automaticIndexing(const nlohmann::json& preferences) const {
  auto it = preferences.find("disableAutomaticVolumeIndexing");
  return !(it != preferences.end() && it->is_boolean() && it->get<bool>());
}

// Compares the mount table with the known drives under the lock, collecting which came and which
// went, then reports those to the store once the lock is released. Drives are matched by mount
// point and stay in volumes_ after unplugging, so a returning one gets its old scope back.
void Volumes::update() {
  std::string text = platform::readFileBytesIfAny(mountTable_).value_or("");
  std::vector<Volume> appeared;
  std::vector<size_t> gone;
  {
    std::lock_guard lock(mutex_);
    // The raw text is the test for change, so edits to the preferences alone are not picked up
    // here until the table differs too.
    if (text == lastTable_) return;
    lastTable_ = text;
    nlohmann::json preferences = readPreferencesOrDefaults(preferencesFile_);
    nlohmann::json stored = preferences.value("volumes", nlohmann::json::object());
    // The value under "volumes" may be of another type, and value() further down throws on
    // anything but an object.
    if (!stored.is_object()) stored = nlohmann::json::object();
    // A drive mounted in one of the folders the app indexes is indexed with that folder.
    std::vector<std::string> folders;
    for (const ScopeDefinition& scope : store_.scopes()) {
      if (scope.kind == ScopeKind::folder) folders.push_back(scope.path);
    }
    std::vector<platform::Mount> drives;
    for (platform::Mount& mount : platform::parseMountTable(text)) {
      if (!platform::isUserDrive(mount)) continue;
      // Standardized before any comparison, because the folder test, the match with known drives
      // and the preferences key all use this spelling.
      mount.mountPoint = platform::standardizePath(mount.mountPoint);
      bool inFolder = false;
      for (const std::string& folder : folders)
        inFolder = inFolder || isWithin(mount.mountPoint, folder);
      if (!inFolder) drives.push_back(std::move(mount));
    }
    for (Volume& volume : volumes_) {
      bool still = false;
      for (const platform::Mount& mount : drives) still = still || mount.mountPoint == volume.path;
      // The old mounted flag has to be read before it is overwritten: only a drive going from
      // mounted to absent is reported as gone.
      if (volume.mounted && !still) gone.push_back(volume.scope);
      volume.mounted = still;
    }
    for (const platform::Mount& mount : drives) {
      const std::string& path = mount.mountPoint;
      // This points into volumes_, which push_back may reallocate; the paths that use it finish
      // before a new drive is appended.
      Volume* known = nullptr;
      for (Volume& volume : volumes_) {
        if (volume.path == path) known = &volume;
      }
      // A forgotten drive that is back starts over with default settings but keeps its scope.
      // Marking it unmounted in the store makes the next test succeed, so it joins the appeared
      // drives and gets its walk at the end, which is why none is asked for here.
      if (known && known->forgotten) {
        known->forgotten = false;
        known->settings = VolumeSettings{};
        known->settings.enabled = automaticIndexing(preferences);
        store_.setEnabled(known->scope, *known->settings.enabled, /*walkNow=*/false);
        store_.setWatched(known->scope, true);
        store_.setMounted(known->scope, false);
      }
      // The loop above has already set mounted, so a store that still says otherwise means the
      // drive has just returned. When both agree, nothing is done.
      if (known && known->mounted && !store_.mounted(known->scope)) {
        known->type = mount.type;
        appeared.push_back(*known);
        continue;
      }
      if (known) continue;
      Volume volume;
      volume.name = platform::lastName(path);
      volume.path = path;
      volume.type = mount.type;
      volume.mounted = true;
      volume.network = platform::isNetworkFileSystem(mount.type);
      volume.settings = VolumeSettings::from(stored.value(path, nlohmann::json::object()));
      // Filled in before the scope is set up, which dereferences the value.
      if (!volume.settings.enabled) volume.settings.enabled = automaticIndexing(preferences);
      ScopeDefinition definition;
      definition.rawValue = path;
      definition.name = volume.name;
      definition.path = path;
      definition.kind = ScopeKind::volume;
      IndexStore::ScopeSetup setup;
      setup.enabled = *volume.settings.enabled;
      setup.watched = volume.settings.followed;
      volume.scope = store_.addScope(std::move(definition), setup);
      volumes_.push_back(volume);
      appeared.push_back(volume);
    }
  }
  // The store hears of departures first, then of arrivals; each arrival is marked mounted before
  // its walk starts.
  for (size_t scope : gone) store_.setMounted(scope, false);
  for (const Volume& volume : appeared) {
    store_.setMounted(volume.scope, true);
    if (store_.enabled(volume.scope)) store_.startWalk(volume.scope, false);
  }
}

// Works on the copy from list(), so the mutex is not held during the store calls.
void Volumes::walkDue(double now) {
  for (const Volume& volume : list()) {
    if (!volume.mounted || !store_.enabled(volume.scope) || store_.walking(volume.scope)) continue;
    link::VantleScopeStatus status = store_.scopeStatus(volume.scope, /*report=*/false);
    // A drive last indexed at 1000 with an interval of 3600 is due from 4600 on. One with no
    // finished index time is passed over.
    if (status.lastIndexedAt && now - *status.lastIndexedAt >= volume.settings.interval) {
      store_.startWalk(volume.scope, false);
    }
  }
}

std::vector<Volume> Volumes::list() const {
  std::lock_guard lock(mutex_);
  std::vector<Volume> known;
  for (const Volume& volume : volumes_) {
    if (!volume.forgotten) known.push_back(volume);
  }
  return known;
}

// Only text starting with "/" is treated as a path. For a bare name the path stays empty and the
// name comparison decides.
std::optional<Volume> Volumes::find(const std::string& nameOrPath) const {
  std::lock_guard lock(mutex_);
  std::string path = nameOrPath.empty() || nameOrPath.front() != '/'
                         ? std::string()
                         : platform::standardizePath(nameOrPath);
  for (const Volume& volume : volumes_) {
    if (volume.forgotten) continue;
    // "/Volumes/USB" finds a drive mounted at /media/me/USB, with case respected in that form.
    // When several drives match, the earliest added wins.
    if (volume.path == path || equalsIgnoringAsciiCase(volume.name, nameOrPath) ||
        path == "/Volumes/" + volume.name) {
      return volume;
    }
  }
  return std::nullopt;
}

// The preferences are written first, so a failed write leaves the drive's settings in memory and
// the store as they were.
std::optional<std::string> Volumes::change(const Volume& volume, const VolumeSettings& settings) {
  auto error = changePreferences(preferencesFile_, [&](nlohmann::json& preferences) {
    // Indexing creates a null entry when "volumes" is absent, which the next line turns into an
    // object.
    nlohmann::json& stored = preferences["volumes"];
    if (!stored.is_object()) stored = nlohmann::json::object();
    stored[volume.path] = settings.json();
    return std::optional<std::string>();
  });
  if (error) return error;
  Volume changed;
  {
    std::lock_guard lock(mutex_);
    for (Volume& known : volumes_) {
      if (known.path == volume.path) {
        known.settings = settings;
        changed = known;
      }
    }
  }
  apply(changed);
  return std::nullopt;
}

void Volumes::apply(const Volume& volume) {
  store_.setWatched(volume.scope, volume.settings.followed);
  bool on = volume.settings.enabled.value_or(true);
  // Called only on a real difference, so changing just an icon or interval does not switch the
  // scope again.
  if (store_.enabled(volume.scope) != on) store_.setEnabled(volume.scope, on);
}

// The entry is flagged rather than erased, since it holds the scope number that update() reuses
// when the drive returns.
std::optional<std::string> Volumes::forget(const Volume& volume) {
  auto error = changePreferences(preferencesFile_, [&](nlohmann::json& preferences) {
    // Looked up with find() so that forgetting does not create an empty "volumes" entry.
    if (auto stored = preferences.find("volumes");
        stored != preferences.end() && stored->is_object()) {
      stored->erase(volume.path);
    }
    return std::optional<std::string>();
  });
  if (error) return error;
  store_.setEnabled(volume.scope, false);
  std::lock_guard lock(mutex_);
  for (Volume& known : volumes_) {
    if (known.path == volume.path) known.forgotten = true;
  }
  return std::nullopt;
}

std::vector<link::VantleVolumeStatus> Volumes::statuses(bool report) {
  std::vector<link::VantleVolumeStatus> statuses;
  for (const Volume& volume : list()) {
    link::VantleScopeStatus scope = store_.scopeStatus(volume.scope, report);
    link::VantleVolumeStatus status;
    status.name = volume.name;
    status.path = volume.path;
    status.enabled = scope.enabled;
    status.indexed = scope.indexed;
    status.indexing = scope.indexing;
    status.count = scope.count;
    status.operation = scope.operation;
    status.operationCount = scope.operationCount;
    status.lastIndexedAt = scope.lastIndexedAt;
    // Being unplugged takes precedence: an absent drive with following turned off still reads
    // "unplugged".
    status.following = !volume.mounted ? "unplugged" : !volume.settings.followed ? "off" : "live";
    statuses.push_back(std::move(status));
  }
  return statuses;
}

}  // namespace vantle::app
