// The action word of the one-level management commands.
#include "commands/action_argument.hpp"

#include <CLI/CLI.hpp>

namespace vantle::commands {

CLI::Option* addActionArgument(CLI::App& app, std::string& target,
                               const std::vector<std::string>& vocabulary,
                               const std::string& help) {
  target = vocabulary.front();
  return app.add_option("action", target, help)
      ->check(CLI::IsMember(vocabulary))
      ->capture_default_str();
}

}  // namespace vantle::commands
