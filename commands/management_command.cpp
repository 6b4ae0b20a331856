// The shape every management command shares.
#include "commands/management_command.hpp"

#include <CLI/CLI.hpp>

#include "link/send.hpp"

namespace vantle::commands {

// Runs a management command by asking the subclass for its request and time-out, then handing both
// to sendAndPrint. Both are evaluated before the call, so an error thrown by request() means
// nothing is sent.
void ManagementCommand::run() { link::sendAndPrint(request(), json, receiveTimeout()); }

void addJsonFlag(CLI::App& leaf, ManagementCommand& command) {
  leaf.add_flag("--json", command.json, "Output as JSON");
}

CLI::App& addManagementLeaf(CommandTree& tree, CLI::App& parent, const NodeTexts& texts,
                            std::shared_ptr<ManagementCommand> command) {
  // Taken before the move, since the pointer may be empty afterwards. The flag keeps referring to
  // the object, so the tree has to keep it alive.
  ManagementCommand& shared = *command;
  CLI::App& leaf = tree.addLeaf(parent, texts, std::move(command));
  addJsonFlag(leaf, shared);
  return leaf;
}

link::VantleRequest actionRequest(link::VantleCommand command, std::string action) {
  link::VantleRequest request;
  request.command = command;
  request.action = std::move(action);
  return request;
}

}  // namespace vantle::commands
