// The app's settings: each one's key, type, default, the values it accepts, and where it sits in
// the settings window, with the reading of a value as a person or an agent types it. The
// settings live in the preferences file under their keys; scopes, volumes, ignore rules,
// filters, scripts, shortcuts and the agent switch have requests of their own and are not here.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <variant>
#include <vector>

namespace vantle::app {

enum class SettingType { boolean, integer, choice, list, app, text };

struct SettingSpec {
  std::string key;
  SettingType type;
  nlohmann::json defaultValue;
  std::vector<std::string> allowed;  // choice and list: the names; empty for the others
  int64_t minimum = 0;               // integer only
  int64_t maximum = 0;
  std::string pane;
  std::string section;
  std::string title;
  std::string subtitle;
  bool interface = false;  // shows or hides part of the interface
  std::string note;        // what the row cannot say, or ""
};

// Every setting, in the order the settings window shows them.
const std::vector<SettingSpec>& settingsSchema();

// The setting with this key (exact), or nullptr.
const SettingSpec* findSetting(const std::string& key);

// The value `text` stands for, in the stored form (true/false, a number, a name, an array of
// names, a text), or the reason it is not one the setting accepts.
std::variant<nlohmann::json, std::string> parseSettingValue(const SettingSpec& spec,
                                                            const std::string& text);

// The setting's value in `preferences`, or its default when it is absent or of the wrong shape.
nlohmann::json settingValue(const SettingSpec& spec, const nlohmann::json& preferences);

// A value in the form a set takes: true, 200, bar, open,reveal, /usr/bin/kate.
std::string settingValueText(const nlohmann::json& value);

// The setting as the schema shows it: key, value, default, type, allowed values, pane, section,
// title, subtitle, note.
nlohmann::json settingJson(const SettingSpec& spec, const nlohmann::json& preferences);

}  // namespace vantle::app
