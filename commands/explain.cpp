// `vantle explain`: whether a path is indexed, and if not, which rule keeps it out.
//
// The app composes the report; the tool makes each path absolute first, since the app does not
// know the folder the user typed it in. The JSON form lists numbered ways to include a path,
// which `ignore include` and the MCP tools read, so it goes through sendRequest and its errors.
#include "commands/explain.hpp"

#include <CLI/CLI.hpp>

#include "link/output.hpp"
#include "link/send.hpp"
#include "platform/paths.hpp"

namespace vantle::commands {
namespace {

constexpr double kExplainTimeout = 10;
constexpr double kExplainJsonTimeout = 15;
constexpr const char* kNoExplanation = "(no output)";

class Explain : public Command {
 public:
  bool json = false;
  std::vector<std::string> paths;

  void run() override {
    link::VantleRequest request;
    request.command = link::VantleCommand::explain;
    std::vector<std::string> resolved;
    for (const auto& path : paths) resolved.push_back(platform::absolutePath(path));
    request.paths = std::move(resolved);
    if (json) {
      request.action = "diagnose";
      link::VantleResponse response = link::sendRequest(request, kExplainJsonTimeout);
      link::printLine(response.payload ? *response.payload
                                       : response.status.value_or(kNoExplanation));
      return;
    }
    link::VantleResponse response =
        link::readDirectReply(link::sendDirect(request, kExplainTimeout));
    link::printLine(response.status.value_or(kNoExplanation));
  }
};

}  // namespace

void registerExplain(CommandTree& tree) {
  auto command = std::make_shared<Explain>();
  CLI::App& app = tree.addLeaf(
      tree.root(),
      {"explain", "Explain whether a path is indexed, and if not, which rule excludes it",
       "For each path, reports existence on disk, current index membership, the scope it maps to "
       "(and whether that scope is enabled), the path blocklist, and the gitignore-style ignore "
       "files \u2014 then a one-line verdict. Relative paths are resolved against the current "
       "directory."},
      command);
  app.add_flag("--json", command->json,
               "Output as JSON, with the exact rules that exclude each path and the ways to "
               "include it");
  app.add_option("paths", command->paths, "Paths to diagnose")->required();
}

}  // namespace vantle::commands
