// The shape every management command shares.
#include "commands/management_command.hpp"

#include <CLI/CLI.hpp>

#include "link/send.hpp"

namespace vantle::commands {

void ManagementCommand::run() { link::sendAndPrint(request(), json, receiveTimeout()); }

CLI::App& addManagementLeaf(CommandTree& tree, CLI::App& parent, const NodeTexts& texts,
                            std::shared_ptr<ManagementCommand> command) {
  ManagementCommand& shared = *command;
  CLI::App& leaf = tree.addLeaf(parent, texts, std::move(command));
  leaf.add_flag("--json", shared.json, "Output as JSON");
  return leaf;
}

link::VantleRequest actionRequest(link::VantleCommand command, std::string action) {
  link::VantleRequest request;
  request.command = command;
  request.action = std::move(action);
  return request;
}

}  // namespace vantle::commands
