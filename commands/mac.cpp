// `vantle mac`: the other Macs whose indexes the app searches.
//
// Finding Macs on the network and pairing with one take the app longer than other management
// actions, so those two get longer time-outs.
#include "commands/mac.hpp"

#include <CLI/CLI.hpp>

#include "commands/action_argument.hpp"
#include "commands/management_command.hpp"
#include "commands/options.hpp"
#include "link/errors.hpp"

namespace vantle::commands {
namespace {

// Sends one macs request per call, with the action word as its action and the optional second
// operand as its value. The inherited run() asks the command for both its request and its
// time-out, and each depends on the action that was parsed. A missing operand is reported before
// anything is sent.
constexpr const char* kMacDiscussion = R"text(vantle mac list
vantle mac discover                       Macs on the tailnet or the local network with File server on
vantle mac add <name or pairing link>
vantle mac remove|enable|disable <name>
vantle mac every-search|filter-only <name>   in default results, or only with it picked in the filter menu (the default))text";

class MacCommand : public ManagementCommand {
 public:
  std::string action;
  std::optional<std::string> mac;

 protected:
  link::VantleRequest request() const override {
    // Only list and discover work without a name, so "remove" alone fails with "remove needs a
    // Mac's name". A name given to list or discover is not refused, and travels in value like any
    // other.
    if (action != "list" && action != "discover" && !mac) {
      throw link::CLIError(action + " needs a Mac's name");
    }
    link::VantleRequest request = actionRequest(link::VantleCommand::macs, action);
    request.value = mac;
    return request;
  }

  double receiveTimeout() const override { return macReceiveTimeout(action); }
};

}  // namespace

// The result is in seconds: 90 for add, 20 for discover, and the shared 15 for every other action,
// including a word that is not known here.
double macReceiveTimeout(const std::string& action) {
  if (action == "add") return 90;
  if (action == "discover") return 20;
  return kManagementTimeout;
}

void registerMac(CommandTree& tree) {
  auto command = std::make_shared<MacCommand>();
  CLI::App& app = addManagementLeaf(
      tree, tree.root(),
      {"mac", "List the other Macs that Vantle searches, find new ones, and add or remove them.",
       kMacDiscussion},
      command);
  addActionArgument(
      app, command->action,
      {"list", "discover", "add", "remove", "enable", "disable", "every-search", "filter-only"},
      "list, discover, add, remove, enable, disable, every-search or filter-only");
  addOptionalText(app, "mac", command->mac,
                  "The Mac's name, or a pairing link from Settings > File server on that Mac");
}

}  // namespace vantle::commands
