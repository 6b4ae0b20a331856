// The command tree that every command family registers itself into.
//
// A node is a group (with subcommands, and maybe a default one that runs when the words after the
// group name no subcommand) or a leaf (a `Command` whose options the parser fills in). Help pages,
// completion scripts and the default-subcommand routing all read this one tree.
#pragma once

#include <CLI/App.hpp>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "commands/command_outcome.hpp"

namespace vantle::commands {

// A leaf command: a plain record of its parsed options with an optional validation step (a
// failure is a usage error, thrown as CLI::ValidationError) and a run operation that prints its
// output itself and returns, or throws one of the system's errors.
class Command {
 public:
  virtual ~Command() = default;
  virtual void validate() {}
  virtual void run() = 0;
};

struct NodeTexts {
  const char* name;
  const char* abstract = "";
  const char* discussion = "";  // the longer text of the command's help page
  bool hidden = false;          // runs when named, left out of help listings
};

class CommandTree {
 public:
  // Adds one command family (a root command and everything under it) to the tree.
  using Registrar = void (*)(CommandTree&);

  CommandTree();
  CommandTree(const CommandTree&) = delete;
  CommandTree& operator=(const CommandTree&) = delete;

  CLI::App& root() { return *root_; }
  const CLI::App& root() const { return *root_; }

  // `defaultChild` names the subcommand that runs when no other is named ("" for none).
  CLI::App& addGroup(CLI::App& parent, const NodeTexts& texts, const char* defaultChild = "");
  CLI::App& addLeaf(CLI::App& parent, const NodeTexts& texts, std::shared_ptr<Command> command);

  void setDefaultChild(const CLI::App& group, std::string child) {
    defaults_[&group] = std::move(child);
  }
  // The root's command families, in help order. A family is built only when asked for: a command
  // line needs just the one it names, and building all of them would cost every start of the
  // tool the time to set up some hundred commands and options it will not look at.
  void declareFamily(const char* name, Registrar registrar);
  bool hasFamily(std::string_view name) const;
  void buildFamily(std::string_view name);
  void buildAllFamilies();

  // The default subcommand's name of a group, or nullptr.
  const std::string* defaultChild(const CLI::App& group) const;
  // The leaf that the last parse selected and validated, or nullptr (help was asked for, or a
  // group without a default was named alone).
  Command* selected() const { return selected_; }

 private:
  CLI::App& addNode(CLI::App& parent, const NodeTexts& texts);

  struct Family {
    const char* name;
    Registrar registrar;
    bool built = false;
  };

  std::unique_ptr<CLI::App> root_;
  std::vector<Family> families_;
  std::map<const CLI::App*, std::string> defaults_;
  std::vector<std::shared_ptr<Command>> commands_;
  Command* selected_ = nullptr;
};

// "vantle changes list" for the `list` node under `changes`.
std::string commandPath(const CLI::App& app);

}  // namespace vantle::commands
