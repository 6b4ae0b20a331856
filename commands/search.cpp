// `vantle search`: the tool's main command, and the root's default, so `vantle <query>` runs it.
//
// All matching and ranking happen in the app. The command decides which request fields to fill,
// how long to wait for the answer, and how to print it. With --socket it skips the request record
// and asks the app's TCP search service instead.
#include "commands/search.hpp"

#include <CLI/CLI.hpp>
#include <cinttypes>
#include <cstdio>

#include "commands/hit_lines.hpp"
#include "commands/options.hpp"
#include "commands/search_timeout.hpp"
#include "link/output.hpp"
#include "link/send.hpp"
#include "link/socket_search.hpp"
#include "platform/clock.hpp"

namespace vantle::commands {
namespace {

using link::VantleRequest;
using link::VantleResponse;

// Runs one search against the app and prints the answer. The parser, or plainSearch, fills the
// public fields, and validate() has to come before run(), which casts and sends them unchecked.
// With socket set, run() hands the query to link::socketSearch and is done. Otherwise
// buildRequest() copies the fields into a request, link::sendDirect carries it, and the reply goes
// to printJson() or printText(). Hits go out through printLine, while the status, timing and "(no
// results)" go through printErrorLine.
class Search : public Command {
 public:
  std::string query;
  int64_t count = 30;
  std::optional<std::string> suffix;
  std::optional<std::string> folders;
  bool dirsOnly = false;
  bool verbose = false;
  bool socket = false;
  // Wider than a port needs, so that a value such as 70000 is held intact until validate() refuses
  // it.
  int64_t port = link::kDefaultSearchPort;
  std::vector<std::string> scope;
  bool everything = false;
  bool allDrives = false;
  std::optional<std::string> quickFilter;
  std::optional<std::string> folderFilter;
  bool searchBar = false;
  std::optional<std::string> mode;
  std::optional<std::string> mac;
  bool readAll = false;
  bool json = false;

  void validate() override {
    requireAtLeastOne(count, "--count");
    // This range keeps the cast to uint16_t in run() lossless: 65536 would otherwise wrap to 0,
    // and 65537 to port 1.
    if (port < 1 || port > 65535) throw CLI::ValidationError("--port must be 1 to 65535");
    // The TCP service reads one query per line: a line break would end the query early and
    // send the rest as a query of its own.
    if (socket && query.find('\n') != std::string::npos) {
      throw CLI::ValidationError("a query sent with --socket cannot hold a line break");
    }
  }

  void run() override {
    if (socket) {
      // Only the query, port and timeout go this way, so the filters, count, json and verbose have
      // no effect on a socket search.
      link::socketSearch(query, static_cast<uint16_t>(port),
                         searchReceiveTimeout(query, everything));
      return;
    }
    VantleRequest request = buildRequest();
    double started = platform::wallClockSeconds();
    // The wait depends on the query text: "report" gets 10 seconds and "size:5 report" gets 90,
    // while with everything set both get 150.
    auto reply = link::sendDirect(request, searchReceiveTimeout(query, everything));
    // Taken before readDirectReply, so the round trip covers sending and waiting but not the
    // reading of the reply.
    double replied = platform::wallClockSeconds();
    VantleResponse response = link::readDirectReply(reply, "invalid response from Vantle app");
    if (json) {
      printJson(response);
    } else {
      // Seconds become milliseconds: a reply after 0.042 seconds is shown as 42.0ms.
      printText(response, (replied - started) * 1000);
    }
  }

 private:
  // An option the user left out stays an unset request field instead of an empty value: the
  // optionals are copied as they are, and folders and scope only when they hold something. A new
  // option needs a field above, a line here and an entry in registerSearch.
  VantleRequest buildRequest() const {
    VantleRequest request;
    request.command = link::VantleCommand::search;
    request.query = query;
    request.maxResults = count;
    request.verbose = verbose;
    request.suffixPattern = suffix;
    if (folders) request.folderPrefixes = splitAtCommas(*folders);
    request.dirsOnly = onlyIfTrue(dirsOnly);
    if (!scope.empty()) request.scopes = scope;
    request.everything = onlyIfTrue(everything);
    request.quickFilter = quickFilter;
    request.folderFilter = folderFilter;
    request.allDrives = onlyIfTrue(allDrives);
    request.searchBar = onlyIfTrue(searchBar);
    request.mode = mode;
    request.readAll = onlyIfTrue(readAll);
    request.mac = mac;
    return request;
  }

  void printText(const VantleResponse& response, double roundTripMs) const {
    if (response.status) link::printErrorLine(*response.status);
    // A missing list and an empty one both count as 0, so the early return below covers the two
    // together and the loop can dereference response.results without testing it again.
    size_t resultCount = response.results ? response.results->size() : 0;
    if (verbose) {
      char line[256];
      // A reply without searchMs or indexCount prints 0 for it, so a zero here can also mean "not
      // reported". snprintf cuts an overlong line to fit the buffer.
      std::snprintf(
          line, sizeof line, "search: %.1fms (roundtrip: %.1fms), %zu results, %" PRId64 " indexed",
          response.searchMs.value_or(0), roundTripMs, resultCount, response.indexCount.value_or(0));
      link::printErrorLine(line);
    }
    if (resultCount == 0) {
      link::printErrorLine("(no results)");
      return;
    }
    for (const auto& result : *response.results) {
      if (verbose) {
        link::printLine(hitLine(result) + "\tscore=" + std::to_string(result.score) +
                        "  quality=" + std::to_string(result.quality));
      } else {
        link::printLine(hitLine(result));
      }
    }
  }

  // Copies the four parts to show into a fresh response, so whatever else the reply carries stays
  // out of the output. A new field appears in the JSON only once it is copied here.
  static void printJson(const VantleResponse& response) {
    VantleResponse shown;
    // An absent list becomes an empty one, so results is set even when nothing was found.
    shown.results = response.results.value_or(std::vector<link::VantleSearchResult>{});
    shown.status = response.status;
    shown.indexCount = response.indexCount;
    shown.searchMs = response.searchMs;
    link::printLine(link::encodeResponsePretty(shown));
  }
};

}  // namespace

// The parser is not involved, so everything but the query keeps its field initializer, such as 30
// for count. A default therefore belongs on the field; one set only in registerSearch would not
// reach this path.
std::unique_ptr<Command> plainSearch(std::string query) {
  auto command = std::make_unique<Search>();
  command->query = std::move(query);
  return command;
}

// The options bind by reference to the fields of this one object, and the same object goes to
// addLeaf as the command to run. It must therefore stay alive for as long as the parser may write
// to it.
void registerSearch(CommandTree& tree) {
  auto command = std::make_shared<Search>();
  Search& c = *command;
  CLI::App& app = tree.addLeaf(tree.root(), {"search", "Search for files"}, command);
  app.add_option("query", c.query, "Search query (fuzzy match)")->required();
  addDecimalInteger(app, "-c,--count", c.count, "Max results");
  addOptionalText(app, "--suffix", c.suffix, "Filter by suffix (e.g. .pdf, .app/, /)");
  addOptionalText(app, "--folders", c.folders, "Restrict to folder prefix(es), comma-separated");
  app.add_flag("--dirs-only", c.dirsOnly, "Only match directories");
  app.add_flag("-v,--verbose", c.verbose, "Show scores and timing");
  app.add_flag("-s,--socket", c.socket, "Use TCP socket instead of Mach port");
  // default_str changes only what the help shows; the value in use comes from the initializer of
  // port. Both take kDefaultSearchPort, which keeps them in agreement.
  addDecimalInteger(app, "--port", c.port, "TCP port for socket mode")
      ->type_name("UINT")
      ->default_str(std::to_string(link::kDefaultSearchPort));
  app.add_option("--scope", c.scope,
                 "Search only in specific scopes (home, library, applications, system, root) or "
                 "drives, by name or /Volumes path");
  app.add_flag("-e,--everything", c.everything,
               "Search the Everything index: every file on the local disks, with no ignore rules. "
               "Loads it first when needed, and builds it on first use");
  app.add_flag(
      "--all-drives", c.allDrives,
      "Search the external drives' saved indexes, connected or not, along with any --scope");
  addOptionalText(app, "--quick-filter", c.quickFilter,
                  "Apply a saved quick filter by name, the way the search window does");
  addOptionalText(app, "--folder-filter", c.folderFilter,
                  "Apply a saved folder filter by name, the way the search window does");
  app.add_flag("--search-bar", c.searchBar,
               "Order results as the search bar does, with matching installed apps first");
  addOptionalText(app, "--mode", c.mode, "fuzzy or exact (default: the app's Search mode)");
  addOptionalText(app, "--mac", c.mac,
                  "Search another Mac's index instead, by its name from `vantle mac list`");
  app.add_flag("--read-all", c.readAll,
               "For [text] in the query: read slow drives and network shares too, and every file "
               "the rest of the query finds instead of the first 2000. For dates or sizes alone: "
               "check every indexed file, not only Spotlight's");
  app.add_flag("--json", c.json, "Output as JSON, with scores");
}

}  // namespace vantle::commands
