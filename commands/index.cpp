// `vantle index add|remove|has`: put paths into the index, take them out, or ask about them.
//
// Relative paths go to the app as typed; only a leading "~" is expanded here. The answer, also
// the one of `has`, is the app's status text.
#include "commands/index.hpp"

#include <CLI/CLI.hpp>

#include "link/output.hpp"
#include "link/send.hpp"
#include "platform/paths.hpp"

namespace vantle::commands {
namespace {

constexpr double kIndexTimeout = 10;

class IndexPaths : public Command {
 public:
  explicit IndexPaths(link::VantleCommand command) : command_(command) {}

  std::vector<std::string> scope;
  std::vector<std::string> paths;

  void run() override {
    link::VantleRequest request;
    request.command = command_;
    if (!scope.empty()) request.scopes = scope;
    std::vector<std::string> expanded;
    for (const auto& path : paths) expanded.push_back(platform::expandTilde(path));
    request.paths = std::move(expanded);
    link::VantleResponse response = link::readDirectReply(link::sendDirect(request, kIndexTimeout));
    link::printLine(response.status.value_or("done"));
  }

 private:
  link::VantleCommand command_;
};

void addIndexLeaf(CommandTree& tree, CLI::App& group, const NodeTexts& texts,
                  link::VantleCommand command, const char* pathsHelp) {
  auto leaf = std::make_shared<IndexPaths>(command);
  CLI::App& app = tree.addLeaf(group, texts, leaf);
  app.add_option("--scope", leaf->scope,
                 "Restrict to specific scopes (home, library, applications, system, root)");
  app.add_option("paths", leaf->paths, pathsHelp)->required();
}

}  // namespace

void registerIndex(CommandTree& tree) {
  CLI::App& group = tree.addGroup(tree.root(), {"index", "Manage the search index"});
  addIndexLeaf(tree, group, {"add", "Add paths to the index"}, link::VantleCommand::indexAdd,
               "Paths to add");
  addIndexLeaf(tree, group, {"remove", "Remove paths from the index"},
               link::VantleCommand::indexRemove, "Paths to remove");
  addIndexLeaf(tree, group, {"has", "Check if paths are in the index"},
               link::VantleCommand::indexHas, "Paths to check");
}

}  // namespace vantle::commands
