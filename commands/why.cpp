// `vantle why`: how the app reads a query, and where a file ranks for it.
//
// The app runs the query through every engine the way the search window does and writes the
// report; the tool only carries the same filters as `search` and makes --path absolute.
#include "commands/why.hpp"

#include <CLI/CLI.hpp>

#include "commands/options.hpp"
#include "link/send.hpp"
#include "platform/paths.hpp"

namespace vantle::commands {
namespace {

// Every engine is searched in turn, some of them through file contents.
constexpr double kWhyTimeout = 60;

// Asks the app to explain a query and prints the report. The parser writes the options into the
// public fields, validate() rejects a conflicting or too small choice, and run() builds one
// request that link::sendAndPrint sends and prints. No ranking happens here; the fields are mostly
// passed on as typed, except that folders is split at commas and path is made absolute.
class Why : public Command {
 public:
  std::string query;
  std::optional<std::string> path;
  std::optional<std::string> quickFilter;
  std::optional<std::string> folderFilter;
  std::optional<std::string> folders;
  std::optional<std::string> suffix;
  bool dirsOnly = false;
  std::vector<std::string> scope;
  bool allDrives = false;
  int64_t count = 15;
  std::optional<std::string> mode;
  bool json = false;

  void validate() override {
    // Search accepts these two together, because there the flag adds the external drives to the
    // chosen scopes. Here it means those drives alone, which contradicts a scope.
    if (allDrives && !scope.empty()) {
      throw CLI::ValidationError("--all-drives cannot be combined with --scope");
    }
    requireAtLeastOne(count, "--count");
  }

  void run() override {
    link::VantleRequest request;
    request.command = link::VantleCommand::why;
    request.query = query;
    request.maxResults = count;
    request.suffixPattern = suffix;
    // Filters that were not given leave their request fields unset, the same convention as in
    // Search::buildRequest.
    if (folders) request.folderPrefixes = splitAtCommas(*folders);
    request.dirsOnly = onlyIfTrue(dirsOnly);
    if (!scope.empty()) request.scopes = scope;
    // The app is a separate process with its own working directory, so a relative path has to be
    // resolved here, against the user's. The request field is a list, and this command puts
    // exactly one entry in it.
    if (path) request.paths = std::vector<std::string>{platform::absolutePath(*path)};
    request.quickFilter = quickFilter;
    request.folderFilter = folderFilter;
    request.mode = mode;
    request.allDrives = onlyIfTrue(allDrives);
    // json is not part of the request: it only tells sendAndPrint how to print the reply.
    link::sendAndPrint(request, json, kWhyTimeout);
  }
};

}  // namespace

void registerWhy(CommandTree& tree) {
  auto command = std::make_shared<Why>();
  Why& c = *command;
  CLI::App& app = tree.addLeaf(
      tree.root(),
      {"why", "Explain how a query is read and where a file ranks for it",
       "Searches each engine the way the search window does, with the same quick and folder "
       "filters, and reports what every token of the query means, where --path lands in each "
       "engine and in the merged results, and what ranks above it. When no engine matches the "
       "path, says whether it is indexed at all."},
      command);
  app.add_option("query", c.query, "The query, as typed in the search field")->required();
  addOptionalText(app, "-p,--path", c.path, "The file that should show up");
  addOptionalText(app, "--quick-filter", c.quickFilter, "Apply a saved quick filter by name");
  addOptionalText(app, "--folder-filter", c.folderFilter, "Apply a saved folder filter by name");
  addOptionalText(app, "--folders", c.folders, "Restrict to folder prefix(es), comma-separated");
  addOptionalText(app, "--suffix", c.suffix, "Filter by suffix (e.g. .pdf)");
  app.add_flag("--dirs-only", c.dirsOnly, "Only match directories");
  app.add_option("--scope", c.scope,
                 "Search only in specific scopes (home, library, applications, system, root)");
  app.add_flag("--all-drives", c.allDrives,
               "Search only the external drives' saved indexes, connected or not, as the External "
               "drives filter does");
  // capture_default_str reads count as it stands now, so the help shows 15 from the field's
  // initializer and follows it if that changes.
  app.add_option("-c,--count", c.count, "How many of the top results to show")
      ->capture_default_str();
  addOptionalText(app, "--mode", c.mode, "fuzzy or exact (default: the app's Search mode)");
  app.add_flag("--json", c.json, "Output as JSON");
}

}  // namespace vantle::commands
