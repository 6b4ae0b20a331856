// `vantle scope`: the app's search scopes.
// The scope names go to the app unchecked; an empty list is sent as such, and the app decides
// what it means.
#include "commands/scope.hpp"

#include <CLI/CLI.hpp>

#include "commands/action_argument.hpp"
#include "commands/management_command.hpp"

namespace vantle::commands {
namespace {

class ScopeCommand : public ManagementCommand {
 public:
  std::string action;
  std::vector<std::string> scopes;

 protected:
  link::VantleRequest request() const override {
    link::VantleRequest request = actionRequest(link::VantleCommand::scopes, action);
    request.scopes = scopes;
    return request;
  }
};

}  // namespace

void registerScope(CommandTree& tree) {
  auto command = std::make_shared<ScopeCommand>();
  CLI::App& app = addManagementLeaf(
      tree, tree.root(),
      {"scope", "List the search scopes, or turn them on and off.",
       "Disabling a scope unloads its index and deletes the saved copy; enabling one indexes "
       "it again."},
      command);
  addActionArgument(app, command->action, {"list", "enable", "disable"}, "list, enable or disable");
  app.add_option("scopes", command->scopes, "home, library, applications, system or root");
}

}  // namespace vantle::commands
