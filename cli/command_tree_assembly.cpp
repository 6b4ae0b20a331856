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

namespace {

// One table of family names and registrars feeds both the parser tree and the name test, so the
// two agree on what counts as a root command. Assembly walks the table and declares the entries on
// the tree with their registrars; the name test reads the table alone and needs no tree. The order
// of the table is the order of declaration.
struct FamilyEntry {
  const char* name;
  commands::CommandTree::Registrar registrar;
};

// A name listed here is no longer read as a one-word query: "logs" runs that family, and searching
// for the word takes `vantle search logs`.
constexpr FamilyEntry kFamilies[] = {
    {"search", commands::registerSearch},
    {"reindex", commands::registerReindex},
    {"status", commands::registerStatus},
    {"recents", commands::registerRecents},
    {"changes", commands::registerChanges},
    {"index", commands::registerIndex},
    {"open", commands::registerOpen},
    {"explain", commands::registerExplain},
    {"why", commands::registerWhy},
    {"settings", commands::registerSettings},
    {"filter", commands::registerFilter},
    {"script", commands::registerScript},
    {"volume", commands::registerVolume},
    {"mac", commands::registerMac},
    {"cloud", commands::registerCloud},
    {"scope", commands::registerScope},
    {"everything", commands::registerEverything},
    {"ignore", commands::registerIgnore},
    {"shortcut", commands::registerShortcut},
    {"mcp", mcp::registerMcp},
    {"logs", logs::registerLogs},
    {"catch-up", commands::registerCatchUp},
    {"alfred", alfred::registerAlfred},
};

}  // namespace

void assembleCommandTree(commands::CommandTree& tree) {
  for (const FamilyEntry& family : kFamilies) tree.declareFamily(family.name, family.registrar);
  // Must name a row of the table: the entry point builds this family when the first word names
  // none.
  tree.setDefaultChild(tree.root(), "search");
}

bool namesCommandFamily(std::string_view word) {
  for (const FamilyEntry& family : kFamilies) {
    // The comparison is exact, case included, so "Search" names no family.
    if (word == family.name) return true;
  }
  return false;
}

}  // namespace vantle::cli
