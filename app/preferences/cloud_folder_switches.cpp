// Which cloud folders are turned off, as the preferences keep it.
#include "app/preferences/cloud_folder_switches.hpp"

#include <algorithm>

namespace vantle::app {
namespace {

using nlohmann::json;

// Read and written under this one key, so both functions below agree on where the list lives.
constexpr const char* kDisabledKey = "disabledCloudFolders";

}  // namespace

// A missing key or a value that is not a list reads as nothing turned off.
std::vector<std::string> disabledCloudFolders(const json& preferences) {
  std::vector<std::string> paths;
  auto list = preferences.find(kDisabledKey);
  if (list == preferences.end() || !list->is_array()) return paths;
  for (const json& path : *list) {
    if (path.is_string()) paths.push_back(path.get<std::string>());
  }
  return paths;
}

std::optional<std::string> setCloudFolderEnabled(json& preferences, const std::string& path,
                                                 bool enabled) {
  // Looks with find() because preferences[...] would insert the key, and a refusal must change
  // nothing.
  auto found = preferences.find(kDisabledKey);
  if (found != preferences.end() && !found->is_array()) {
    return std::string(kDisabledKey) +
           " in the preferences is not a list; fix it or remove it, then try again";
  }
  json& list = preferences[kDisabledKey];
  if (!list.is_array()) list = json::array();
  // Drops every copy before adding one, so turning off "/a" in ["/a", "/b", "/a"] leaves ["/b",
  // "/a"].
  list.erase(std::remove(list.begin(), list.end(), json(path)), list.end());
  if (!enabled) list.push_back(path);
  return std::nullopt;
}

}  // namespace vantle::app
