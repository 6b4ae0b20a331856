// `vantle filter`: list, create, change and delete the app's saved filters.
//
// `filter write` sends a whole `VantleFilterSpec` holding only what the user gave: an option left
// out is absent from the record, and the app keeps that property as it is. Values that clear a
// property (an empty text, -1, "none") are passed through untouched.
#include "commands/filter.hpp"

#include <CLI/CLI.hpp>

#include "commands/management_command.hpp"
#include "commands/options.hpp"
#include "link/payload_records.hpp"

namespace vantle::commands {
namespace {

using link::VantleCommand;

// Lists, writes and deletes filters through three leaves under one group, each with its own
// command object. Parsing fills the fields of the chosen object, then the inherited run() calls
// its request(), which turns them into one filters request. List and delete put their operands in
// the request's key and value, while write encodes a whole record as the payload. The kinds below
// are the values that --kind accepts in all three leaves.
const std::vector<std::string> kFilterKinds = {"quick", "folder"};

class FilterList : public ManagementCommand {
 public:
  std::optional<std::string> kind;

 protected:
  link::VantleRequest request() const override {
    link::VantleRequest request = actionRequest(VantleCommand::filters, "list");
    // Without --kind this stays empty, which asks for both kinds.
    request.key = kind;
    return request;
  }
};

class FilterWrite : public ManagementCommand {
 public:
  link::VantleFilterSpec record;
  // Kept as the raw text, apart from the record, because it is split only when the request is
  // built.
  std::optional<std::string> folders;

 protected:
  link::VantleRequest request() const override {
    // request() is const, so the split folders go into a copy and the parsed record stays as it
    // was.
    link::VantleFilterSpec sent = record;
    // Runs only if --folders was given. An empty text therefore still assigns an empty list, which
    // is not the same as leaving the option out.
    if (folders) sent.folders = splitFolderList(*folders);
    link::VantleRequest request = actionRequest(VantleCommand::filters, "write");
    request.payload = link::encodeFilterSpec(sent);
    return request;
  }
};

class FilterDelete : public ManagementCommand {
 public:
  std::string name;
  std::string kind;

 protected:
  link::VantleRequest request() const override {
    link::VantleRequest request = actionRequest(VantleCommand::filters, "delete");
    // The kind travels in key, as it does for list, and the name in value.
    request.key = kind;
    request.value = name;
    return request;
  }
};

// Used by write and delete, which both need a kind. A value outside the list is refused while
// parsing, so no request is built for it.
CLI::Option* addFilterKind(CLI::App& app, std::string& kind, const std::string& help) {
  return app.add_option("--kind", kind, help)->check(CLI::IsMember(kFilterKinds))->required();
}

void addFilterWriteOptions(CLI::App& app, FilterWrite& c) {
  // The options bind to the fields of the command's own record by reference, so the command must
  // outlive the parser's use of them. Only --folders goes to a field outside the record.
  link::VantleFilterSpec& s = c.record;
  app.add_option("name", s.name, "The filter's name")->required();
  addFilterKind(app, s.kind, "quick or folder");
  addOptionalText(app, "--rename", s.rename, "The current name, when renaming");
  addOptionalText(app, "--folders", c.folders,
                  "Folders, comma-separated. A folder filter needs at least one");
  addOptionalText(app, "--extensions", s.extensions, "Quick filters: extensions, e.g. '.png .jpg'");
  addOptionalText(app, "--exclude", s.exclude, "Quick filters: words or extensions to leave out");
  addOptionalText(app, "--match", s.match, "Quick filters: both, files or folders");
  addOptionalText(app, "--prepend", s.prepend, "Quick filters: text put before the typed query");
  addOptionalText(app, "--append", s.append, "Quick filters: text put after the typed query");
  addOptionalText(app, "--raw-query", s.rawQuery,
                  "Quick filters: a whole query that replaces the fields above");
  addDecimalInteger(app, "--max-depth", s.maxDepth,
                    "How deep below each folder to look, -1 for no limit");
  addOptionalText(app, "--key", s.key,
                  "A letter or digit pressed with \u2325 in the search window, or none");
  addOptionalText(app, "--icon", s.icon, "An SF Symbol name");
  addDecimalNumber(app, "--hue", s.hue, "Colour, 0 to 1 around the colour wheel");
  addOptionalText(app, "--auto-off", s.autoOff,
                  "Time in the background before the filter turns off, e.g. 90s, 10m or 2h. off "
                  "keeps it on, default follows Settings");
  addTrueOrFalse(app, "--on-by-default", s.isDefault,
                 "true turns the filter on when Vantle starts and when filters auto-disable, "
                 "false stops that");
}

}  // namespace

// For " a, ,b,," the pieces are " a", a lone space, "b" and two empty ones. The empty ones are
// skipped and the rest trimmed, which gives "a", "" and "b".
std::vector<std::string> splitFolderList(const std::string& text) {
  std::vector<std::string> folders;
  size_t start = 0;
  while (start <= text.size()) {
    size_t comma = text.find(',', start);
    // The end of the text counts as a last comma, so the final piece takes the same path as the
    // others. start then becomes size + 1, which ends the loop.
    if (comma == std::string::npos) comma = text.size();
    if (comma > start) {
      std::string piece = text.substr(start, comma - start);
      size_t first = piece.find_first_not_of(" \t");
      size_t last = piece.find_last_not_of(" \t");
      // A piece of blanks alone has no first character to keep, and substr would throw if it were
      // given npos as its position.
      folders.push_back(first == std::string::npos ? "" : piece.substr(first, last - first + 1));
    }
    start = comma + 1;
  }
  return folders;
}

void registerFilter(CommandTree& tree) {
  CLI::App& group =
      tree.addGroup(tree.root(), {"filter", "Manage quick filters and folder filters."}, "list");

  auto list = std::make_shared<FilterList>();
  // The helper returns the new option, so the check on the kind can be chained to it. Unlike in
  // the other two leaves, the option is not required here.
  addOptionalText(addManagementLeaf(tree, group, {"list", "Saved quick and folder filters."}, list),
                  "--kind", list->kind, "quick or folder. Omit for both")
      ->check(CLI::IsMember(kFilterKinds));

  auto write = std::make_shared<FilterWrite>();
  // The options come before --json, in the order the help lists them.
  CLI::App& writeLeaf = tree.addLeaf(
      group,
      {"write", "Create a filter, or change the one with that name.",
       "Options left out keep their current value. An empty string clears a text option, -1 "
       "clears --max-depth and none clears --key."},
      write);
  addFilterWriteOptions(writeLeaf, *write);
  addJsonFlag(writeLeaf, *write);

  // This leaf also goes through addLeaf directly, so --json has to be added by hand, and coming
  // last it follows the name and the kind.
  auto remove = std::make_shared<FilterDelete>();
  CLI::App& deleteLeaf = tree.addLeaf(group, {"delete", "Delete a saved filter."}, remove);
  deleteLeaf.add_option("name", remove->name, "The filter's name")->required();
  addFilterKind(deleteLeaf, remove->kind, "quick or folder");
  addJsonFlag(deleteLeaf, *remove);
}

}  // namespace vantle::commands
