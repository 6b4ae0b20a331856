// The Open With apps of the app's preferences.
#include "link/open_with.hpp"

namespace vantle::link {
namespace {

// Looks up each app on its own, so one missing or mistyped value falls back alone and leaves the
// other two as given.
std::string textPreference(const nlohmann::json& preferences, const char* key,
                           const char* fallback) {
  if (!preferences.is_object()) return fallback;
  auto value = preferences.find(key);
  return value != preferences.end() && value->is_string() ? value->get<std::string>() : fallback;
}

}  // namespace

OpenWithApps openWithApps(const nlohmann::json& preferences) {
  // Filled by position: all three members are strings, so a swapped order would still compile.
  return {textPreference(preferences, kTerminalAppKey, kDefaultTerminalApp),
          textPreference(preferences, kEditorAppKey, kDefaultEditorApp),
          textPreference(preferences, kShelfAppKey, kStashShelf)};
}

}  // namespace vantle::link
