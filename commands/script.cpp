// `vantle script`: list, show, create, change and delete the app's scripts, and set their keys.
//
// `script write` and `script key` send a `VantleScriptSpec` holding only what the user gave; the
// app writes the script file, its shebang and its header comments. The code can come from a file,
// read here in full before anything is sent, so a file that cannot be read changes nothing.
#include "commands/script.hpp"

#include <CLI/CLI.hpp>

#include "commands/management_command.hpp"
#include "commands/options.hpp"
#include "link/errors.hpp"
#include "link/payload_records.hpp"
#include "platform/message_port.hpp"
#include "platform/paths.hpp"
#include "platform/text_file.hpp"

namespace vantle::commands {
namespace {

using link::VantleCommand;

// Shared by show, write, key and delete, so the four describe their name argument in the same
// words.
constexpr const char* kScriptNameHelp = "The script's name, without the extension";

// Listing needs nothing from the user, so the action word alone makes up the request and the class
// holds no fields.
class ScriptList : public ManagementCommand {
 protected:
  link::VantleRequest request() const override {
    return actionRequest(VantleCommand::scripts, "list");
  }
};

// `script show` and `script delete`: one script, by name.
class ScriptByName : public ManagementCommand {
 public:
  // The constructor keeps the pointer and copies nothing, so the text must outlive the command.
  // Both callers pass string literals, which last as long as the program.
  explicit ScriptByName(const char* action) : action_(action) {}
  std::string name;

 protected:
  link::VantleRequest request() const override {
    link::VantleRequest request = actionRequest(VantleCommand::scripts, action_);
    request.value = name;
    return request;
  }

 private:
  const char* action_;
};

// Write and key send their fields encoded together in the payload, whereas show and delete put
// just the name in the request's value.
link::VantleRequest scriptRecordRequest(const char* action, const link::VantleScriptSpec& record) {
  link::VantleRequest request = actionRequest(VantleCommand::scripts, action);
  request.payload = link::encodeScriptSpec(record);
  return request;
}

class ScriptWrite : public ManagementCommand {
 public:
  link::VantleScriptSpec record;
  // The path as typed. Parsing only stores it; the file is opened when request() runs.
  std::optional<std::string> codeFile;
  bool replace = false;

 protected:
  link::VantleRequest request() const override {
    // Works on a copy because request() is const: the file's text and the replace mark go into
    // what is sent, and the parsed options stay as the user gave them.
    link::VantleScriptSpec sent = record;
    if (codeFile) {
      // No request carries more; an endless file (/dev/zero) is read no further than that.
      auto read =
          platform::readTextFile(platform::expandTilde(*codeFile), platform::kMaxRequestLength);
      // The error alternative is ruled out first, so the std::get below finds the text. The
      // message names the path as typed: for ~/a.sh it says ~/a.sh, not the expanded path.
      if (auto* failure = std::get_if<platform::TextFileError>(&read)) {
        throw link::CLIError("could not read " + *codeFile + ": " + failure->description);
      }
      sent.code = std::get<std::string>(std::move(read));  // --code gives way to the file
    }
    sent.replace = onlyIfTrue(replace);  // never sent as false
    return scriptRecordRequest("write", sent);
  }
};

// Changes the key and nothing else: the record carries a name and a key, with its other fields
// left as constructed. The key goes out as typed, "none" included, with no check here.
class ScriptKey : public ManagementCommand {
 public:
  std::string name;
  std::string key;

 protected:
  link::VantleRequest request() const override {
    link::VantleScriptSpec record;
    record.name = name;
    record.key = key;
    return scriptRecordRequest("key", record);
  }
};

// Options bind by reference to fields of the command, so the command object must still exist when
// the arguments are parsed. Most land in the record; --code-file and --replace land beside it,
// because request() has to work on them first.
void addScriptWriteOptions(CLI::App& app, ScriptWrite& c) {
  link::VantleScriptSpec& s = c.record;
  app.add_option("name", s.name, kScriptNameHelp)->required();
  addOptionalText(app, "--runner", s.runner,
                  "sh, zsh, fish, python3, ruby, perl, swift, osascript or node");
  addOptionalText(app, "--code", s.code, "The code");
  addOptionalText(app, "--code-file", c.codeFile, "Read the code from this file");
  addOptionalText(app, "--description", s.description, "Shown in the script picker");
  addOptionalText(app, "--key", s.key,
                  "A letter or digit for \u2318\u2303 in the search window, or none");
  addOptionalText(app, "--extensions", s.extensions,
                  "Only show for these extensions, space-separated without dots, or none");
  // Zero is a value of its own and not the same as silence: --min-files 0 asks for no minimum,
  // while leaving the option out keeps the script's current one.
  addDecimalInteger(app, "--min-files", s.minFiles,
                    "Only show for at least this many selected files, 0 for no minimum");
  addDecimalInteger(app, "--max-files", s.maxFiles,
                    "Only show for at most this many selected files, 0 for no maximum");
  // These settings take a value instead of being bare flags, so a script's setting can be turned
  // off again: --confirm false differs from not mentioning --confirm, which keeps what is there.
  addTrueOrFalse(app, "--files-only", s.filesOnly, "Hide when folders are selected");
  addTrueOrFalse(app, "--dirs-only", s.dirsOnly, "Hide when files are selected");
  addTrueOrFalse(app, "--confirm", s.confirm, "Ask before running");
  addTrueOrFalse(app, "--sequential", s.sequential, "Run once per file");
  addTrueOrFalse(app, "--show-output", s.showOutput, "Show the output when it finishes");
  app.add_flag("--replace", c.replace, "Overwrite the code of an existing script");
}

}  // namespace

void registerScript(CommandTree& tree) {
  CLI::App& group = tree.addGroup(
      tree.root(), {"script", "Manage the scripts that run on selected files."}, "list");

  addManagementLeaf(tree, group, {"list", "Scripts, with their keys and when they show up."},
                    std::make_shared<ScriptList>());

  // Show and delete each get their own ScriptByName, so each has its own action and its own name
  // field for the parser to fill.
  auto show = std::make_shared<ScriptByName>("show");
  addManagementLeaf(tree, group, {"show", "One script, with its code."}, show)
      .add_option("name", show->name, kScriptNameHelp)
      ->required();

  auto write = std::make_shared<ScriptWrite>();
  CLI::App& writeLeaf = tree.addLeaf(
      group,
      {"write", "Create a script, or change one.",
       "The selected files are passed as arguments. Vantle writes the shebang and the header "
       "comments for the options below; --code is everything after them. Options left out keep "
       "their current value, and an existing script's code is only overwritten with --replace."},
      write);
  addScriptWriteOptions(writeLeaf, *write);
  addJsonFlag(writeLeaf, *write);

  auto key = std::make_shared<ScriptKey>();
  CLI::App& keyLeaf = addManagementLeaf(
      tree, group, {"key", "Set the \u2318\u2303 key that runs a script from the search window."},
      key);
  keyLeaf.add_option("name", key->name, kScriptNameHelp)->required();
  keyLeaf.add_option("key", key->key, "A letter or digit, or none to let Vantle pick one")
      ->required();

  // Called remove because delete is a C++ keyword; the action sent is still "delete".
  auto remove = std::make_shared<ScriptByName>("delete");
  addManagementLeaf(tree, group, {"delete", "Delete a script file."}, remove)
      .add_option("name", remove->name, kScriptNameHelp)
      ->required();
}

}  // namespace vantle::commands
