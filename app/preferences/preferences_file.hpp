// Changing the preferences file safely: the settings and shortcuts answers read it, change one
// key and write it back whole, atomically, keeping every key they do not know. A file that is
// there but is not a JSON object (edited by hand into garbage, say) is never overwritten: the
// change is refused with a reason instead, so nothing of the user's is lost.
#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <variant>

namespace vantle::app {

// The preferences as a JSON object: an empty one when the file does not exist, the reason when it
// cannot be read or is not a JSON object.
std::variant<nlohmann::json, std::string> readPreferencesObject(const std::string& file);

// The preferences for reading only: an empty object when the file is missing or damaged, so that
// a damaged file reads as the defaults.
nlohmann::json readPreferencesOrDefaults(const std::string& file);

// Reads the preferences, lets `change` alter them (it returns an error text to refuse, which
// leaves the file alone), and writes them back atomically. One change at a time, across
// processes too: an exclusive lock on the file's name + ".lock" is held from the read to the write.
// Returns the error text, or none once the file is written.
std::optional<std::string> changePreferences(
    const std::string& file,
    const std::function<std::optional<std::string>(nlohmann::json&)>& change);

}  // namespace vantle::app
