// `vantle changes`: the app's live changes pane, and what it hides.
//
// `list` lives in changes_list.cpp; the other three are one request each, answered with the app's
// status text (or, with --json, its payload).
#include "commands/changes.hpp"

#include <CLI/CLI.hpp>

#include "commands/changes_list.hpp"
#include "commands/management_request.hpp"
#include "commands/options.hpp"
#include "link/send.hpp"

namespace vantle::commands {
namespace {

// The parser writes the options of `changes` into the fields of these command objects, and the
// tree's leaf callback then validates the chosen one and records it as selected. Its run() does
// the work later: `list` hands its fields to listChanges, while the others send one request and
// print the answer.
class ChangesList : public Command {
 public:
  ChangesListing listing;

  void validate() override { requireAtLeastOne(listing.count, "--count"); }

  void run() override { listChanges(listing); }
};

class ChangesPaths : public Command {
 public:
  // Keeps the pointer without copying the text, so `action` must outlive the command; the string
  // literals passed below do.
  explicit ChangesPaths(const char* action) : action_(action) {}

  std::vector<std::string> paths;
  bool json = false;

  void run() override {
    link::sendAndPrint(pathsRequest(link::VantleCommand::changes, action_, paths), json,
                       kManagementTimeout);
  }

 private:
  const char* action_;
};

class ChangesHidden : public Command {
 public:
  bool json = false;

  void run() override {
    link::VantleRequest request;
    request.command = link::VantleCommand::changes;
    request.action = "hidden";
    link::sendAndPrint(request, json, kManagementTimeout);
  }
};

// `texts.name` is both the subcommand's word and the action sent to the app, so renaming the leaf
// also changes the request.
void addChangesPathsLeaf(CommandTree& tree, CLI::App& group, const NodeTexts& texts) {
  auto command = std::make_shared<ChangesPaths>(texts.name);
  CLI::App& app = tree.addLeaf(group, texts, command);
  // Being required, an empty list is a usage error and run() has at least one path to send.
  app.add_option("paths", command->paths, "Paths or folders")->required();
  app.add_flag("--json", command->json, "Output as JSON");
}

}  // namespace

void registerChanges(CommandTree& tree) {
  CLI::App& group = tree.addGroup(
      tree.root(),
      {"changes",
       "What the live index recorded, as the window's live changes pane lists it, and what the "
       "pane hides"},
      "list");

  // The options below bind to fields of this object by reference. The tree's shared pointer keeps
  // it alive after this function returns, when parsing writes to them.
  auto list = std::make_shared<ChangesList>();
  ChangesListing& l = list->listing;
  CLI::App& listApp = tree.addLeaf(
      group,
      {"list", "What the live index recorded, as the window's live changes pane lists it",
       "Oldest first. Lists what the pane shows with Indexed only on: nothing blocked, ignored or "
       "hidden from the pane. --all lists those too, each marked with what leaves it out."},
      list);
  // Left unset, the list starts at time 0. With `--since 60 --for 10` the start is fixed 60
  // seconds back before the wait, so the answer covers about 70 seconds.
  addDecimalNumber(listApp, "--since", l.since, "Only changes from the last N seconds");
  addDecimalNumber(listApp, "--for", l.duration,
                   "Wait this many seconds, then list what changed meanwhile");
  listApp.add_flag("--follow", l.follow, "Print changes as they happen, until interrupted");
  addDecimalInteger(listApp, "-c,--count", l.count, "Most changes to list")
      ->default_str(std::to_string(l.count));
  listApp.add_flag("--all", l.all, "Also list what the pane leaves out");
  listApp.add_flag("--json", l.json, "Output as JSON");

  addChangesPathsLeaf(tree, group,
                      {"hide",
                       "Hide paths from the live changes pane, and everything in them when they "
                       "are folders. They stay searchable."});
  addChangesPathsLeaf(tree, group,
                      {"unhide",
                       "Show these paths in the live changes pane again, taking away whatever "
                       "hides them, folders above them included"});

  auto hidden = std::make_shared<ChangesHidden>();
  CLI::App& hiddenApp = tree.addLeaf(group, {"hidden", "What the live changes pane hides"}, hidden);
  hiddenApp.add_flag("--json", hidden->json, "Output as JSON");
}

}  // namespace vantle::commands
