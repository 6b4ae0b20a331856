// `vantle cloud`: cloud storage folders.
//
// iCloud Drive and the folders that other cloud services keep on the Mac. Only switching a folder
// on or off needs one named; listing and refreshing work on all of them.
#include "commands/cloud.hpp"

#include <CLI/CLI.hpp>

#include "commands/action_argument.hpp"
#include "commands/management_command.hpp"
#include "commands/options.hpp"
#include "link/errors.hpp"

namespace vantle::commands {
namespace {

constexpr const char* kCloudDiscussion = R"text(vantle cloud list
vantle cloud enable|disable <name or path>
vantle cloud refresh [<name or path>]      list online-only folders again now)text";

class CloudCommand : public ManagementCommand {
 public:
  std::string action;
  std::optional<std::string> location;

 protected:
  link::VantleRequest request() const override {
    if ((action == "enable" || action == "disable") && !location) {
      throw link::CLIError(action + " needs a name or path");
    }
    link::VantleRequest request = actionRequest(link::VantleCommand::cloud, action);
    request.value = location;
    return request;
  }
};

}  // namespace

void registerCloud(CommandTree& tree) {
  auto command = std::make_shared<CloudCommand>();
  CLI::App& app = addManagementLeaf(
      tree, tree.root(),
      {"cloud", "List cloud storage folders and turn their indexing on or off.", kCloudDiscussion},
      command);
  addActionArgument(app, command->action, {"list", "enable", "disable", "refresh"},
                    "list, enable, disable or refresh");
  addOptionalText(app, "location", command->location, "The cloud folder's name, account or path");
}

}  // namespace vantle::commands
