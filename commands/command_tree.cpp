// The command tree that every command family registers itself into.
#include "commands/command_tree.hpp"

#include <CLI/CLI.hpp>

#include "link/errors.hpp"

namespace vantle::commands {

CommandTree::CommandTree()
    : root_(std::make_unique<CLI::App>("Vantle: fast fuzzy file search from the command line",
                                       "vantle")) {
  // One subcommand per level: without this limit the parser would read a later word that happens
  // to name a command (`vantle search status`) as a second command instead of an argument.
  root_->require_subcommand(0, 1);
  // An option given twice keeps its last value, as people expect when they add to a recalled
  // command line; list options still collect every value.
  root_->option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
}

CLI::App& CommandTree::addNode(CLI::App& parent, const NodeTexts& texts) {
  CLI::App* app = parent.add_subcommand(texts.name, texts.abstract);
  app->footer(texts.discussion);
  // Set always: a node would otherwise inherit its parent's group, and the children of a hidden
  // group would vanish from its help page.
  app->group(texts.hidden ? "" : "Subcommands");
  return *app;
}

CLI::App& CommandTree::addGroup(CLI::App& parent, const NodeTexts& texts,
                                const char* defaultChild) {
  CLI::App& group = addNode(parent, texts);
  group.require_subcommand(0, 1);
  if (*defaultChild != '\0') setDefaultChild(group, defaultChild);
  return group;
}

CLI::App& CommandTree::addLeaf(CLI::App& parent, const NodeTexts& texts,
                               std::shared_ptr<Command> command) {
  CLI::App& leaf = addNode(parent, texts);
  Command* raw = command.get();
  leaf.callback([this, raw] {
    raw->validate();
    selected_ = raw;
  });
  commands_.push_back(std::move(command));
  return leaf;
}

void CommandTree::declareFamily(const char* name, Registrar registrar) {
  families_.push_back({name, registrar});
}

bool CommandTree::hasFamily(std::string_view name) const {
  for (const Family& family : families_) {
    if (family.name == name) return true;
  }
  return false;
}

// A family added after others stands after them in help; whoever needs the whole tree in order
// builds it with buildAllFamilies before any single family.
void CommandTree::buildFamily(std::string_view name) {
  for (Family& family : families_) {
    if (family.name == name && !family.built) {
      family.built = true;
      family.registrar(*this);
    }
  }
}

void CommandTree::buildAllFamilies() {
  for (Family& family : families_) {
    if (!family.built) {
      family.built = true;
      family.registrar(*this);
    }
  }
}

const std::string* CommandTree::defaultChild(const CLI::App& group) const {
  auto found = defaults_.find(&group);
  return found == defaults_.end() ? nullptr : &found->second;
}

std::string commandPath(const CLI::App& app) {
  std::string path = app.get_name();
  for (const CLI::App* parent = app.get_parent(); parent != nullptr;
       parent = parent->get_parent()) {
    path = parent->get_name() + " " + path;
  }
  return path;
}

}  // namespace vantle::commands
