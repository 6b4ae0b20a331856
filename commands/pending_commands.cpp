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

constexpr const char* kVolumeDiscussion = R"text(vantle volume list
vantle volume enable|disable <volume>
vantle volume follow|unfollow <volume>        live updates on or off; the reindex interval still applies
vantle volume skip-reindex <volume>           keep its index until the next scheduled reindex
vantle volume interval <volume> <seconds>     3600 (1 hour) to 2419200 (4 weeks)
vantle volume icon <volume> <symbol>          the SF Symbol its paths start with in results; none for its kind's
vantle volume index-hidden|skip-hidden <volume>
                                             hidden files on a network share, like names that start with a dot (skipped by default)
vantle volume watcher-scope <volume> this-mac|all-devices|everything
                                             which file changes on a network share appear in real time: this Mac's, all devices' (SMB),
                                             or every change including the server's, in up to 400 folders
vantle volume remove <volume>                 a disconnected volume's index
Reindex a volume now with: vantle reindex --scope /Volumes/<name>)text";

constexpr const char* kMacDiscussion = R"text(vantle mac list
vantle mac discover                       Macs on the tailnet or the local network with File server on
vantle mac add <name or pairing link>
vantle mac remove|enable|disable <name>
vantle mac every-search|filter-only <name>   in default results, or only with it picked in the filter menu (the default))text";

constexpr const char* kCloudDiscussion = R"text(vantle cloud list
vantle cloud enable|disable <name or path>
vantle cloud refresh [<name or path>]      list online-only folders again now)text";

constexpr const char* kEverythingDiscussion = R"text(vantle everything status
vantle everything on|off
vantle everything delete      removes the saved index
After a delete, the next Everything search walks the local disks again.)text";

}  // namespace

void registerSettings(CommandTree& tree) {
  CLI::App& group =
      tree.addGroup(tree.root(), {"settings", "Read and change Vantle's settings."}, "schema");
  pending(tree, group,
          {"schema", "Every setting, its value and what it accepts. Pass words to narrow it."});
  pending(tree, group,
          {"ui", "The settings that show or hide parts of the interface, with their values."});
  pending(tree, group, {"get", "Read one setting by key."});
  pending(tree, group, {"set", "Change one setting. Applies immediately."});
}

void registerFilter(CommandTree& tree) {
  CLI::App& group =
      tree.addGroup(tree.root(), {"filter", "Manage quick filters and folder filters."}, "list");
  pending(tree, group, {"list", "Saved quick and folder filters."});
  pending(tree, group,
          {"write", "Create a filter, or change the one with that name.",
           "Options left out keep their current value. An empty string clears a text option, -1 "
           "clears --max-depth and none clears --key."});
  pending(tree, group, {"delete", "Delete a saved filter."});
}

void registerScript(CommandTree& tree) {
  CLI::App& group = tree.addGroup(
      tree.root(), {"script", "Manage the scripts that run on selected files."}, "list");
  pending(tree, group, {"list", "Scripts, with their keys and when they show up."});
  pending(tree, group, {"show", "One script, with its code."});
  pending(tree, group,
          {"write", "Create a script, or change one.",
           "The selected files are passed as arguments. Vantle writes the shebang and the header "
           "comments for the options below; --code is everything after them. Options left out "
           "keep their current value, and an existing script's code is only overwritten with "
           "--replace."});
  pending(tree, group,
          {"key", "Set the \u2318\u2303 key that runs a script from the search window."});
  pending(tree, group, {"delete", "Delete a script file."});
}

void registerVolume(CommandTree& tree) {
  pending(tree, tree.root(),
          {"volume",
           "List external volumes, turn their indexing or live updates on or off, set how often "
           "they are reindexed and their icon.",
           kVolumeDiscussion});
}

void registerMac(CommandTree& tree) {
  pending(tree, tree.root(),
          {"mac",
           "List the other Macs that Vantle searches, find new ones, and add or remove them.",
           kMacDiscussion});
}

void registerCloud(CommandTree& tree) {
  pending(tree, tree.root(),
          {"cloud", "List cloud storage folders and turn their indexing on or off.",
           kCloudDiscussion});
}

void registerScope(CommandTree& tree) {
  pending(tree, tree.root(),
          {"scope", "List the search scopes, or turn them on and off.",
           "Disabling a scope unloads its index and deletes the saved copy; enabling one indexes "
           "it again."});
}

void registerEverything(CommandTree& tree) {
  pending(tree, tree.root(),
          {"everything",
           "Turn the Everything index on or off, or delete it to free its disk space.",
           kEverythingDiscussion});
}

void registerIgnore(CommandTree& tree) {
  CLI::App& group = tree.addGroup(
      tree.root(),
      {"ignore",
       "Read and change what the index leaves out: ignore files and the global blocklist."},
      "show");
  pending(tree, group, {"show", "The rules in every ignore list, or in one."});
  pending(tree, group, {"add", "Add rule lines to an ignore list, then reindex what it covers."});
  pending(tree, group,
          {"remove", "Remove rule lines from an ignore list, then reindex what it covers."});
  pending(tree, group,
          {"exclude", "Keep exactly these paths out of the index, and drop them from it now."});
  pending(tree, group,
          {"include", "Bring an excluded path back into the index.",
           "`vantle explain --json <path>` lists the ways to do it; --option picks one. 0, the "
           "narrowest, is the default."});
}

void registerShortcut(CommandTree& tree) {
  CLI::App& group = tree.addGroup(
      tree.root(), {"shortcut", "Read and change the search window's keyboard shortcuts."}, "list");
  pending(tree, group,
          {"list", "Every search window shortcut, and the other keys Vantle listens for."});
  pending(tree, group, {"set", "Change one shortcut."});
  pending(tree, group, {"reset", "Restore one shortcut, or all of them, to the default."});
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
