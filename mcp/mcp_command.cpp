// The `mcp` command family: the server that agents start, and its status.
#include "mcp/mcp_command.hpp"

#include "link/errors.hpp"
#include "mcp/mcp_status.hpp"
#include "mcp/server.hpp"

namespace vantle::mcp {
namespace {

class Serve : public commands::Command {
 public:
  void run() override {
    // The loop has said why it stopped on standard error already.
    if (serveLoop() != 0) throw link::BareFailure{};
  }
};

class Status : public commands::Command {
 public:
  bool json = false;
  void run() override { printMcpStatus(json); }
};

}  // namespace

void registerMcp(commands::CommandTree& tree) {
  CLI::App& group = tree.addGroup(
      tree.root(), {"mcp", "The MCP server that lets agents drive Vantle."}, "status");
  auto status = std::make_shared<Status>();
  CLI::App& statusApp = tree.addLeaf(
      group, {"status", "Whether agents may change Vantle, and where the server lives."}, status);
  statusApp.add_flag("--json", status->json, "Output as JSON");
  tree.addLeaf(group, {"serve", "Speak MCP over stdin and stdout.", "", /*hidden=*/true},
               std::make_shared<Serve>());
}

}  // namespace vantle::mcp
