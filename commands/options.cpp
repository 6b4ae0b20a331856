// Small helpers for declaring the options that several commands share in shape.
#include "commands/options.hpp"

#include <CLI/CLI.hpp>
#include <charconv>

namespace vantle::commands {

// Declares options whose values are checked as text before they are converted, and splits comma
// lists. Each number option pairs a check with a callback that parses the same text again and
// stores it in the caller's variable, which must outlive the parser. Splitting "a,,b" gives "a",
// "" and "b", and an empty text gives one empty piece.
std::vector<std::string> splitAtCommas(const std::string& text) {
  std::vector<std::string> pieces;
  size_t start = 0;
  while (true) {
    size_t comma = text.find(',', start);
    pieces.push_back(text.substr(start, comma - start));
    if (comma == std::string::npos) return pieces;
    start = comma + 1;
  }
}

void requireAtLeastOne(long long count, const char* optionName) {
  if (count < 1) throw CLI::ValidationError(std::string(optionName) + " must be 1 or more");
}

namespace {

// A validator reports success with an empty string; other text becomes the usage error.
const CLI::Validator& decimalIntegerCheck() {
  static const CLI::Validator check(
      [](std::string& value) -> std::string {
        return parseDecimalInteger(value) ? "" : "Value " + value + " is not a whole number";
      },
      "");
  return check;
}

// One body for a plain integer and an optional one, since both accept assignment from an int64_t.
template <class Target>
CLI::Option* addDecimalIntegerTo(CLI::App& app, const std::string& names, Target& target,
                                 const std::string& help) {
  // The parser runs the check before the callback, so the dereference always finds a number.
  // Without the check, a text such as "abc" would dereference an empty optional.
  return app
      .add_option_function<std::string>(
          names, [&target](const std::string& value) { target = *parseDecimalInteger(value); },
          help)
      ->check(decimalIntegerCheck())
      ->type_name("INT");
}

}  // namespace

CLI::Option* addDecimalInteger(CLI::App& app, const std::string& names, int64_t& target,
                               const std::string& help) {
  return addDecimalIntegerTo(app, names, target, help);
}

CLI::Option* addDecimalInteger(CLI::App& app, const std::string& names,
                               std::optional<int64_t>& target, const std::string& help) {
  return addDecimalIntegerTo(app, names, target, help);
}

CLI::Option* addDecimalNumber(CLI::App& app, const std::string& names,
                              std::optional<double>& target, const std::string& help) {
  static const CLI::Validator check(
      [](std::string& value) -> std::string {
        return link::parseDecimalNumber(value) ? "" : "Value " + value + " is not a decimal number";
      },
      "");
  // The target is itself optional, so the parse result is assigned whole, with no dereference.
  return app
      .add_option_function<std::string>(
          names, [&target](const std::string& value) { target = link::parseDecimalNumber(value); },
          help)
      ->check(check)
      ->type_name("NUMBER");
}

CLI::Option* addTrueOrFalse(CLI::App& app, const std::string& names, std::optional<bool>& target,
                            const std::string& help) {
  // The membership check leaves only two possible texts, so comparing with "true" is enough: what
  // does not match must be "false".
  return app
      .add_option_function<std::string>(
          names, [&target](const std::string& value) { target = value == "true"; }, help)
      ->check(CLI::IsMember({"true", "false"}).description(""))
      ->type_name("true|false");
}

}  // namespace vantle::commands
