// `vantle settings`: read and change the app's settings.
//
// The tool knows no setting: every key, value and query word goes to the app as typed, and the
// app describes, checks and applies them.
#include "commands/settings.hpp"

#include <CLI/CLI.hpp>

#include "commands/management_command.hpp"

namespace vantle::commands {
namespace {

using link::VantleCommand;

// Turns the settings subcommands into requests for the app. The classes differ in their request(),
// which names the action and adds the operands, and none of them sends anything itself.
// registerSettings creates one object per subcommand and binds the parser's arguments to its
// public fields, so parsing has to finish before request() reads them.
class SettingsSchema : public ManagementCommand {
 public:
  std::vector<std::string> words;

 protected:
  link::VantleRequest request() const override {
    link::VantleRequest request = actionRequest(VantleCommand::settings, "schema");
    std::string query;
    // Puts one space between words and none in front: "buttons" and "under" become "buttons
    // under", the same text as one quoted argument gives.
    for (size_t i = 0; i < words.size(); ++i) query += (i == 0 ? "" : " ") + words[i];
    // Without words the field stays unset, which keeps "no filter" apart from an empty filter.
    if (!query.empty()) request.query = query;
    return request;
  }
};

class SettingsUi : public ManagementCommand {
 protected:
  link::VantleRequest request() const override {
    return actionRequest(VantleCommand::settings, "ui");
  }
};

class SettingsGet : public ManagementCommand {
 public:
  std::string key;

 protected:
  link::VantleRequest request() const override {
    link::VantleRequest request = actionRequest(VantleCommand::settings, "get");
    request.key = key;
    return request;
  }
};

class SettingsSet : public ManagementCommand {
 public:
  std::string key;
  std::string value;

 protected:
  link::VantleRequest request() const override {
    // Key first, then value: both are strings, so swapping them would still compile.
    return setRequest(VantleCommand::settings, key, value);
  }
};

}  // namespace

void registerSettings(CommandTree& tree) {
  CLI::App& group =
      tree.addGroup(tree.root(), {"settings", "Read and change Vantle's settings."}, "schema");

  auto schema = std::make_shared<SettingsSchema>();
  // words is a vector, so this argument takes several words or none, and a filter needs no quotes.
  addManagementLeaf(
      tree, group,
      {"schema", "Every setting, its value and what it accepts. Pass words to narrow it."}, schema)
      .add_option("query", schema->words,
                  "Plain language filter, e.g. 'buttons under the results'");

  addManagementLeaf(
      tree, group,
      {"ui", "The settings that show or hide parts of the interface, with their values."},
      std::make_shared<SettingsUi>());

  auto get = std::make_shared<SettingsGet>();
  addManagementLeaf(tree, group, {"get", "Read one setting by key."}, get)
      .add_option("key", get->key, "The setting key")
      ->required();

  auto set = std::make_shared<SettingsSet>();
  CLI::App& setLeaf =
      addManagementLeaf(tree, group, {"set", "Change one setting. Applies immediately."}, set);
  // Positional arguments are filled in the order they are added, so key has to be registered
  // before value.
  setLeaf.add_option("key", set->key, "The setting key")->required();
  setLeaf.add_option("value", set->value, "The new value, in the form the schema shows")
      ->required();
}

}  // namespace vantle::commands
