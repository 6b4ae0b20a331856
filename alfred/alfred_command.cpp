// The `alfred` command family: the back end of the launcher's Script Filters. Both commands
// always print one document and end with status 0, failures included, so that the launcher
// always has something to show.
#include "alfred/alfred_command.hpp"

#include <CLI/CLI.hpp>

#include "alfred/reindex_items.hpp"
#include "alfred/search_items.hpp"
#include "commands/options.hpp"

namespace vantle::alfred {
namespace {

class Search : public commands::Command {
 public:
  std::string query;
  int64_t count = 40;
  void run() override { alfredSearch(query, count); }
};

class Reindex : public commands::Command {
 public:
  void run() override { alfredReindex(); }
};

}  // namespace

void registerAlfred(commands::CommandTree& tree) {
  CLI::App& group = tree.addGroup(
      tree.root(), {"alfred", "Script Filter output for Vantle's Alfred workflow", "", true});
  auto search = std::make_shared<Search>();
  CLI::App& searchApp =
      tree.addLeaf(group, {"search", "Search results, or recent files for an empty query"}, search);
  searchApp.add_option("query", search->query, "What the user typed after the keyword");
  // Not checked: the count goes to the app as it is given.
  commands::addDecimalInteger(searchApp, "-c,--count", search->count, "Max results");
  tree.addLeaf(group, {"reindex", "The scopes and drives to reindex, and the walk in progress"},
               std::make_shared<Reindex>());
}

}  // namespace vantle::alfred
