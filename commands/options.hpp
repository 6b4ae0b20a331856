// Small helpers for declaring the options that several commands share in shape.
#pragma once

#include <CLI/App.hpp>
#include <optional>
#include <string>
#include <vector>

namespace vantle::commands {

// A text option that has no value until the user gives one.
inline CLI::Option* addOptionalText(CLI::App& app, const std::string& names,
                                    std::optional<std::string>& target, const std::string& help) {
  return app.add_option_function<std::string>(
      names, [&target](const std::string& value) { target = value; }, help);
}

// A flag that a request carries only as true: set, or absent.
inline std::optional<bool> onlyIfTrue(bool flag) {
  return flag ? std::optional<bool>(true) : std::nullopt;
}

// `--folders` as the request carries it: split at every ",", nothing trimmed, empty pieces kept.
std::vector<std::string> splitAtCommas(const std::string& text);

// "--count must be 1 or more" as a usage error.
void requireAtLeastOne(long long count, const char* optionName);

}  // namespace vantle::commands
