// The shape every management command shares: build one request, send it with `sendAndPrint`, and
// print the app's status line (or, with --json, its payload).
#pragma once

#include <memory>
#include <string>

#include "commands/command_tree.hpp"
#include "commands/management_request.hpp"
#include "link/records.hpp"

namespace vantle::commands {

class ManagementCommand : public Command {
 public:
  bool json = false;

  void run() override;

 protected:
  // The one request to send. May throw CLIError for an operand the app need not see.
  virtual link::VantleRequest request() const = 0;
  virtual double receiveTimeout() const { return kManagementTimeout; }
};

// The --json flag that every management command has.
void addJsonFlag(CLI::App& leaf, ManagementCommand& command);

// Adds the leaf with its --json flag.
CLI::App& addManagementLeaf(CommandTree& tree, CLI::App& parent, const NodeTexts& texts,
                            std::shared_ptr<ManagementCommand> command);

// A request with only `command` and `action` set.
link::VantleRequest actionRequest(link::VantleCommand command, std::string action);

}  // namespace vantle::commands
