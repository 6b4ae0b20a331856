// Which cloud folders are turned off: the preferences key "disabledCloudFolders", the absolute
// paths of the cloud folders left out of the index, which the ignore rules read and the cloud
// answer changes.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace vantle::app {

// The paths in "disabledCloudFolders"; entries that are not texts are skipped.
std::vector<std::string> disabledCloudFolders(const nlohmann::json& preferences);

// Adds `path` to "disabledCloudFolders" (disable) or removes it (enable). Refuses, leaving the
// preferences as they were, when the key holds something other than a list.
std::optional<std::string> setCloudFolderEnabled(nlohmann::json& preferences,
                                                 const std::string& path, bool enabled);

}  // namespace vantle::app
