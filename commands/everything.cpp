// `vantle everything`: the app's Everything index of every file on the local disks.
#include "commands/everything.hpp"

#include <CLI/CLI.hpp>

#include "commands/action_argument.hpp"
#include "commands/management_command.hpp"

namespace vantle::commands {
namespace {

// Adds one command at the root of the tree whose single word becomes the action of the request.
// Parsing writes that word into the command object, and the run() inherited from ManagementCommand
// later calls request() to read it back.
constexpr const char* kEverythingDiscussion = R"text(vantle everything status
vantle everything on|off
vantle everything delete      removes the saved index
After a delete, the next Everything search walks the local disks again.)text";

class EverythingCommand : public ManagementCommand {
 public:
  std::string action;

 protected:
  link::VantleRequest request() const override {
    return actionRequest(link::VantleCommand::everything, action);
  }
};

}  // namespace

void registerEverything(CommandTree& tree) {
  // The argument added below writes straight into this object's action field, so the object has to
  // exist until parsing and running are over.
  auto command = std::make_shared<EverythingCommand>();
  CLI::App& app = addManagementLeaf(
      tree, tree.root(),
      {"everything", "Turn the Everything index on or off, or delete it to free its disk space.",
       kEverythingDiscussion},
      command);
  addActionArgument(app, command->action, {"status", "on", "off", "delete"},
                    "status, on, off or delete");
}

}  // namespace vantle::commands
