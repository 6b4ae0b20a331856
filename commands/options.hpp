// Small helpers for declaring the options that several commands share in shape.
#pragma once

#include <CLI/App.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "link/decimal_integer.hpp"
#include "link/decimal_number.hpp"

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

using link::parseDecimalInteger;

// An integer option (or positional) read by parseDecimalInteger; anything else is a usage error.
// The parser's own integer reading would also take " 5", read "010" as 8 and "0x10" as 16, and
// quietly clamp a number too large for 64 bits.
CLI::Option* addDecimalInteger(CLI::App& app, const std::string& names, int64_t& target,
                               const std::string& help);
CLI::Option* addDecimalInteger(CLI::App& app, const std::string& names,
                               std::optional<int64_t>& target, const std::string& help);

// A number option read by parseDecimalNumber (plain decimal, such as "2.5"); anything else is a
// usage error. The parser's own reading would also take "", " 5", "0x10" and hex floats.
CLI::Option* addDecimalNumber(CLI::App& app, const std::string& names,
                              std::optional<double>& target, const std::string& help);

// An option whose value must be exactly "true" or "false" (the parser's own boolean reading would
// also take "yes", "on", "1" and more); without the option the target stays empty.
CLI::Option* addTrueOrFalse(CLI::App& app, const std::string& names, std::optional<bool>& target,
                            const std::string& help);

}  // namespace vantle::commands
