// `vantle ignore`: read and change what the app's index leaves out.
//
// Rule lines are patterns, not paths: they travel exactly as typed (a leading "!" or a wildcard
// must reach the app unchanged). Paths to exclude or include are made absolute first, since the
// app does not know the folder the command ran in. The list names ("home", "blocklist-prefix", a
// volume path, ...) are the app's to check.
#include "commands/ignore.hpp"

#include <CLI/CLI.hpp>

#include "commands/management_command.hpp"
#include "commands/options.hpp"
#include "platform/paths.hpp"

namespace vantle::commands {
namespace {

using link::VantleCommand;

constexpr const char* kIgnoreTargetHelp =
    "home, blocklist-prefix, blocklist-contains, applications, system, root, or a volume path";

class IgnoreShow : public ManagementCommand {
 public:
  std::optional<std::string> target;

 protected:
  link::VantleRequest request() const override {
    link::VantleRequest request = actionRequest(VantleCommand::ignore, "show");
    request.key = target;
    return request;
  }
};

// `ignore add` and `ignore remove`: rule lines for one list.
class IgnoreLines : public ManagementCommand {
 public:
  explicit IgnoreLines(const char* action) : action_(action) {}
  std::string target;
  std::vector<std::string> lines;
  bool noReindex = false;

 protected:
  link::VantleRequest request() const override {
    link::VantleRequest request = actionRequest(VantleCommand::ignore, action_);
    request.key = target;
    request.paths = lines;
    if (noReindex) request.rebuild = false;  // never sent as true: reindexing is the app's default
    return request;
  }

 private:
  const char* action_;
};

class IgnoreExclude : public ManagementCommand {
 public:
  std::vector<std::string> paths;

 protected:
  link::VantleRequest request() const override {
    return pathsRequest(VantleCommand::ignore, "exclude", paths);
  }
};

class IgnoreInclude : public ManagementCommand {
 public:
  std::string path;
  int64_t option = 0;

 protected:
  link::VantleRequest request() const override {
    link::VantleRequest request = actionRequest(VantleCommand::ignore, "include");
    request.paths = std::vector<std::string>{platform::absolutePath(path)};
    request.value = std::to_string(option);
    return request;
  }
};

void addIgnoreLinesLeaf(CommandTree& tree, CLI::App& group, const NodeTexts& texts,
                        const char* linesHelp) {
  auto command = std::make_shared<IgnoreLines>(texts.name);
  CLI::App& leaf = addManagementLeaf(tree, group, texts, command);
  leaf.add_option("target", command->target, kIgnoreTargetHelp)->required();
  leaf.add_option("lines", command->lines, linesHelp)->required();
  leaf.add_flag("--no-reindex", command->noReindex, "Leave the reindex for later");
}

}  // namespace

void registerIgnore(CommandTree& tree) {
  CLI::App& group = tree.addGroup(
      tree.root(),
      {"ignore",
       "Read and change what the index leaves out: ignore files and the global blocklist."},
      "show");

  auto show = std::make_shared<IgnoreShow>();
  addOptionalText(
      addManagementLeaf(tree, group, {"show", "The rules in every ignore list, or in one."}, show),
      "target", show->target, kIgnoreTargetHelp);

  addIgnoreLinesLeaf(tree, group,
                     {"add", "Add rule lines to an ignore list, then reindex what it covers."},
                     "Rule lines, one per argument");
  addIgnoreLinesLeaf(
      tree, group,
      {"remove", "Remove rule lines from an ignore list, then reindex what it covers."},
      "Rule lines, exactly as they appear in the list");

  auto exclude = std::make_shared<IgnoreExclude>();
  addManagementLeaf(
      tree, group,
      {"exclude", "Keep exactly these paths out of the index, and drop them from it now."}, exclude)
      .add_option("paths", exclude->paths, "Paths to exclude")
      ->required();

  auto include = std::make_shared<IgnoreInclude>();
  CLI::App& includeLeaf = addManagementLeaf(
      tree, group,
      {"include", "Bring an excluded path back into the index.",
       "`vantle explain --json <path>` lists the ways to do it; --option picks one. 0, the "
       "narrowest, is the default."},
      include);
  includeLeaf.add_option("path", include->path, "The path to include")->required();
  addDecimalInteger(includeLeaf, "--option", include->option,
                    "Which of the ways to include it, from `vantle explain`")
      ->default_str("0");
}

}  // namespace vantle::commands
