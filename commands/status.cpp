// `vantle status` and `vantle recents`: the state of the app's indexes, and its recent files.
//
// Both are quick read-only questions, so the app gets 5 seconds to answer. The status report is
// composed by the app; the tool prints it as it is.
#include "commands/status.hpp"

#include <CLI/CLI.hpp>

#include "commands/hit_lines.hpp"
#include "commands/options.hpp"
#include "link/output.hpp"
#include "link/send.hpp"

namespace vantle::commands {
namespace {

constexpr double kStatusTimeout = 5;

class Status : public Command {
 public:
  bool json = false;

  void run() override {
    link::VantleRequest request;
    request.command = link::VantleCommand::status;
    link::VantleResponse response =
        link::readDirectReply(link::sendDirect(request, kStatusTimeout));
    if (!json) {
      link::printLine(response.status ? *response.status : "unknown");
      return;
    }
    // Only the structured state: the report text, search details and payload stay out.
    link::VantleResponse shown;
    shown.indexCount = response.indexCount;
    shown.state = response.state;
    shown.operation = response.operation;
    shown.scopes = response.scopes;
    shown.volumes = response.volumes;
    shown.everything = response.everything;
    shown.everythingCount = response.everythingCount;
    link::printLine(link::encodeResponsePretty(shown));
  }
};

class Recents : public Command {
 public:
  int64_t count = 50;

  void validate() override { requireAtLeastOne(count, "--count"); }

  void run() override {
    link::VantleRequest request;
    request.command = link::VantleCommand::recents;
    request.maxResults = count;
    link::VantleResponse response =
        link::readDirectReply(link::sendDirect(request, kStatusTimeout));
    if (!response.results || response.results->empty()) {
      link::printErrorLine("(no results)");
      return;
    }
    for (const auto& result : *response.results) link::printLine(hitLine(result));
  }
};

}  // namespace

void registerStatus(CommandTree& tree) {
  auto command = std::make_shared<Status>();
  CLI::App& app = tree.addLeaf(tree.root(), {"status", "Show index status"}, command);
  app.add_flag("--json", command->json, "Output status as JSON");
}

void registerRecents(CommandTree& tree) {
  auto command = std::make_shared<Recents>();
  CLI::App& app = tree.addLeaf(tree.root(), {"recents", "Show default/recent results"}, command);
  addDecimalInteger(app, "-c,--count", command->count, "Max results");
}

}  // namespace vantle::commands
