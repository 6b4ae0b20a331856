// The whole command tree of `vantle`, in the order help lists it.
#include "cli/command_tree_assembly.hpp"

#include "alfred/alfred_command.hpp"
#include "commands/catch_up.hpp"
#include "commands/changes.hpp"
#include "commands/cloud.hpp"
#include "commands/everything.hpp"
#include "commands/explain.hpp"
#include "commands/filter.hpp"
#include "commands/ignore.hpp"
#include "commands/index.hpp"
#include "commands/mac.hpp"
#include "commands/open.hpp"
#include "commands/reindex.hpp"
#include "commands/scope.hpp"
#include "commands/script.hpp"
#include "commands/search.hpp"
#include "commands/settings.hpp"
#include "commands/shortcut.hpp"
#include "commands/status.hpp"
#include "commands/volume.hpp"
#include "commands/why.hpp"
#include "logs/logs_command.hpp"
#include "mcp/mcp_command.hpp"

namespace vantle::cli {

void assembleCommandTree(commands::CommandTree& tree) {
  using namespace commands;
  tree.declareFamily("search", registerSearch);
  tree.declareFamily("reindex", registerReindex);
  tree.declareFamily("status", registerStatus);
  tree.declareFamily("recents", registerRecents);
  tree.declareFamily("changes", registerChanges);
  tree.declareFamily("index", registerIndex);
  tree.declareFamily("open", registerOpen);
  tree.declareFamily("explain", registerExplain);
  tree.declareFamily("why", registerWhy);
  tree.declareFamily("settings", registerSettings);
  tree.declareFamily("filter", registerFilter);
  tree.declareFamily("script", registerScript);
  tree.declareFamily("volume", registerVolume);
  tree.declareFamily("mac", registerMac);
  tree.declareFamily("cloud", registerCloud);
  tree.declareFamily("scope", registerScope);
  tree.declareFamily("everything", registerEverything);
  tree.declareFamily("ignore", registerIgnore);
  tree.declareFamily("shortcut", registerShortcut);
  tree.declareFamily("mcp", mcp::registerMcp);
  tree.declareFamily("logs", logs::registerLogs);
  tree.declareFamily("catch-up", registerCatchUp);
  tree.declareFamily("alfred", alfred::registerAlfred);
  tree.setDefaultChild(tree.root(), "search");
}

}  // namespace vantle::cli
