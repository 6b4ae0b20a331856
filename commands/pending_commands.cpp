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

void registerReindex(CommandTree& tree) {
  pending(tree, tree.root(),
          {"reindex", "Trigger reindexing of the filesystem",
           "Walks the enabled scopes again from scratch. Search keeps using the current index "
           "meanwhile, and each scope's saved index is replaced as its walk finishes.\n\nWith "
           "--rebuild, the same walk runs with search paused until it finishes.\n\nWith --cancel, "
           "stops any ongoing indexing. Combine with --scope to cancel specific scopes or volumes "
           "only."});
}

void registerChanges(CommandTree& tree) {
  CLI::App& group = tree.addGroup(
      tree.root(),
      {"changes",
       "What the live index recorded, as the window's live changes pane lists it, and what the "
       "pane hides"},
      "list");
  pending(tree, group,
          {"list", "What the live index recorded, as the window's live changes pane lists it",
           "Oldest first. Lists what the pane shows with Indexed only on: nothing blocked, ignored "
           "or hidden from the pane. --all lists those too, each marked with what leaves it out."});
  pending(tree, group,
          {"hide",
           "Hide paths from the live changes pane, and everything in them when they are folders. "
           "They stay searchable."});
  pending(tree, group,
          {"unhide",
           "Show these paths in the live changes pane again, taking away whatever hides them, "
           "folders above them included"});
  pending(tree, group, {"hidden", "What the live changes pane hides"});
}

void registerIndex(CommandTree& tree) {
  CLI::App& group = tree.addGroup(tree.root(), {"index", "Manage the search index"});
  pending(tree, group, {"add", "Add paths to the index"});
  pending(tree, group, {"remove", "Remove paths from the index"});
  pending(tree, group, {"has", "Check if paths are in the index"});
}

void registerOpen(CommandTree& tree) {
  pending(tree, tree.root(),
          {"open", "Open files the way Vantle's toolbar does",
           "With no flag, each path opens in its default app. The terminal, editor and shelf are "
           "the ones set in Vantle Settings > Open With. The paths count as opened from Vantle, so "
           "they rank higher in search and show in recent files."});
}

void registerExplain(CommandTree& tree) {
  pending(tree, tree.root(),
          {"explain", "Explain whether a path is indexed, and if not, which rule excludes it",
           "For each path, reports existence on disk, current index membership, the scope it maps "
           "to (and whether that scope is enabled), the path blocklist, and the gitignore-style "
           "ignore files \u2014 then a one-line verdict. Relative paths are resolved against the "
           "current directory."});
}

void registerWhy(CommandTree& tree) {
  pending(tree, tree.root(),
          {"why", "Explain how a query is read and where a file ranks for it",
           "Searches each engine the way the search window does, with the same quick and folder "
           "filters, and reports what every token of the query means, where --path lands in each "
           "engine and in the merged results, and what ranks above it. When no engine matches the "
           "path, says whether it is indexed at all."});
}

void registerMcp(CommandTree& tree) {
  CLI::App& group =
      tree.addGroup(tree.root(), {"mcp", "The MCP server that lets agents drive Vantle."}, "status");
  pending(tree, group, {"status", "Whether agents may change Vantle, and where the server lives."});
  pending(tree, group, {"serve", "Speak MCP over stdin and stdout.", "", /*hidden=*/true});
}

void registerLogs(CommandTree& tree) {
  CLI::App& group = tree.addGroup(tree.root(), {"logs"});
  pending(tree, group,
          {"persist", "Keep Vantle's debug logs on disk so `log show` can read them later",
           "macOS keeps debug and info messages only in memory, so they are gone before anyone "
           "looks. Changing this needs an administrator password."});
}

void registerCatchUp(CommandTree& tree) {
  pending(tree, tree.root(),
          {"catch-up",
           "Gather the file events that happened while Vantle was closed and update the index", "",
           /*hidden=*/true});
}

void registerAlfred(CommandTree& tree) {
  CLI::App& group = tree.addGroup(
      tree.root(), {"alfred", "Script Filter output for Vantle's Alfred workflow", "", true});
  pending(tree, group, {"search", "Search results, or recent files for an empty query"});
  pending(tree, group, {"reindex", "The scopes and drives to reindex, and the walk in progress"});
}

}  // namespace vantle::commands
