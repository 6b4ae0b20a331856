// The commands whose work this build does not do yet. They stand in the tree with their names,
// texts and defaults, so help and completion already show the whole tool, and each fails plainly
// when run. A family moves out of this file into its own once it is built.
#include "commands/pending_commands.hpp"

namespace vantle::commands {
namespace {

CLI::App& pending(CommandTree& tree, CLI::App& parent, const NodeTexts& texts) {
  std::string path = commandPath(parent) + " " + texts.name;
  CLI::App& leaf = tree.addLeaf(parent, texts, notYetAvailable(path));
  leaf.allow_extras();
  return leaf;
}

}  // namespace

void registerAlfred(CommandTree& tree) {
  CLI::App& group = tree.addGroup(
      tree.root(), {"alfred", "Script Filter output for Vantle's Alfred workflow", "", true});
  pending(tree, group, {"search", "Search results, or recent files for an empty query"});
  pending(tree, group, {"reindex", "The scopes and drives to reindex, and the walk in progress"});
}

}  // namespace vantle::commands
