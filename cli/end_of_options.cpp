// "--" ends the options, wherever it stands.
#include "cli/end_of_options.hpp"

#include <CLI/CLI.hpp>
#include <string>

namespace vantle::cli {

// Attaches one shared validator to the options that take values, going down through subcommands,
// hidden ones included. It reaches only options that exist by then, so it runs after the families
// are built and before parsing.
void refuseEndOfOptionsAsValue(CLI::App& app) {
  static const CLI::Validator notEndOfOptions(
      [](std::string& value) -> std::string {
        return value == "--" ? "a value is missing: \"--\" ends the options" : "";
      },
      "");
  auto takesValues = [](CLI::Option* option) {
    return option->nonpositional() && option->get_type_size_max() > 0;
  };
  for (CLI::Option* option : app.get_options(takesValues)) option->check(notEndOfOptions);
  for (CLI::App* child : app.get_subcommands([](CLI::App*) { return true; })) {
    refuseEndOfOptionsAsValue(*child);
  }
}

}  // namespace vantle::cli
