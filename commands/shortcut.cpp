// `vantle shortcut`: read and change the search window's keyboard shortcuts.
//
// Action names and shortcut texts ("cmd+shift+e", "none", "default") go to the app as typed; the
// app alone knows which actions exist and what a shortcut text means.
#include "commands/shortcut.hpp"

#include <CLI/CLI.hpp>

#include "commands/management_command.hpp"
#include "commands/options.hpp"

namespace vantle::commands {
namespace {

using link::VantleCommand;

class ShortcutList : public ManagementCommand {
 protected:
  link::VantleRequest request() const override {
    return actionRequest(VantleCommand::shortcuts, "list");
  }
};

class ShortcutSet : public ManagementCommand {
 public:
  std::string name;
  std::string shortcut;

 protected:
  link::VantleRequest request() const override {
    return setRequest(VantleCommand::shortcuts, name, shortcut);
  }
};

class ShortcutReset : public ManagementCommand {
 public:
  std::optional<std::string> name;

 protected:
  link::VantleRequest request() const override {
    link::VantleRequest request = actionRequest(VantleCommand::shortcuts, "reset");
    request.key = name;  // without one, the app resets every shortcut
    return request;
  }
};

}  // namespace

void registerShortcut(CommandTree& tree) {
  CLI::App& group = tree.addGroup(
      tree.root(), {"shortcut", "Read and change the search window's keyboard shortcuts."}, "list");

  addManagementLeaf(
      tree, group, {"list", "Every search window shortcut, and the other keys Vantle listens for."},
      std::make_shared<ShortcutList>());

  auto set = std::make_shared<ShortcutSet>();
  CLI::App& setLeaf = addManagementLeaf(tree, group, {"set", "Change one shortcut."}, set);
  setLeaf
      .add_option("name", set->name, "The action, e.g. showInFinder, sortByName or vt_copyPaths")
      ->required();
  setLeaf
      .add_option("shortcut", set->shortcut,
                  "e.g. cmd+shift+e, ctrl+0 or opt+return; none to clear it, default to restore it")
      ->required();

  auto reset = std::make_shared<ShortcutReset>();
  addOptionalText(
      addManagementLeaf(tree, group,
                        {"reset", "Restore one shortcut, or all of them, to the default."}, reset),
      "name", reset->name, "The action. Omit to reset every shortcut");
}

}  // namespace vantle::commands
