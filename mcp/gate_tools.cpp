// The agent-changes gate: the tools that ask the app to open or close it and report it, and the
// check a change makes before it bothers the user.
//
// This program never writes the switch. It asks the app through the URL vantle://mcp/start or
// stop and learns the outcome only by reading the preference again through `mcp status`, polled
// until it changes or the tool's wait runs out.
#include "mcp/gate_tools.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <thread>

#include "mcp/server_card.hpp"
#include "mcp/tool_results.hpp"
#include "platform/deadline.hpp"
#include "platform/quiet_process.hpp"

namespace vantle::mcp {
namespace {

constexpr const char* kUrlOpener = "/usr/bin/xdg-open";

bool isExecutableFile(const std::string& path) {
  struct stat info {};
  return !path.empty() && ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
         ::access(path.c_str(), X_OK) == 0;
}

// The "mcp" object of a `mcp status --json` run, or nothing when the run failed or said
// something else.
std::optional<Json> gateState(double timeoutSeconds) {
  try {
    ToolOutput output = runJSONTool({"mcp", "status"}, {}, timeoutSeconds);
    if (output.isText() || !output.jsonValue().is_object()) return std::nullopt;
    auto mcp = output.jsonValue().find("mcp");
    if (mcp == output.jsonValue().end() || !mcp->is_object()) return std::nullopt;
    return *mcp;
  } catch (const VantleMCPError&) {
    return std::nullopt;
  }
}

// Polls the gate until `reached` says yes or `waitSeconds` pass.
bool pollGate(double waitSeconds, double everySeconds, bool (*reached)(const Json& mcp)) {
  platform::Deadline deadline = platform::Deadline::after(waitSeconds);
  while (!deadline.passed()) {
    if (std::optional<Json> mcp = gateState(5); mcp && reached(*mcp)) return true;
    std::this_thread::sleep_for(std::chrono::duration<double>(everySeconds));
  }
  return false;
}

ToolOutput serverStatus(const Json&) {
  ToolOutput output = runJSONTool({"mcp", "status"}, {}, 30);
  if (output.isText() || !output.jsonValue().is_object()) {
    return runJSONTool({"mcp", "status"}, {}, 30);
  }
  Json status = output.jsonValue();
  Json card = readServerCard();
  for (const char* key : {"version", "displayName", "description"}) {
    if (!status.contains(key) && card.contains(key)) status[key] = card[key];
  }
  return ToolOutput::json(std::move(status));
}

ToolOutput startServer(const Json& args) {
  openAppURL("start");
  bool opened = pollGate(90, 0.4, [](const Json& mcp) {
    auto enabled = mcp.find("enabled");
    return enabled != mcp.end() && enabled->is_boolean() && enabled->get<bool>();
  });
  if (opened) return serverStatus(args);
  throw VantleMCPError(
      "Vantle asked and the answer did not come (or it was no). Nothing changed. Ask the user to "
      "allow it in Vantle Settings, MCP.");
}

ToolOutput stopServer(const Json&) {
  openAppURL("stop");
  bool closed = pollGate(5, 0.2, [](const Json& mcp) {
    auto enabled = mcp.find("enabled");
    return enabled != mcp.end() && enabled->is_boolean() && !enabled->get<bool>();
  });
  if (closed) {
    return ToolOutput::json({{"ok", true},
                             {"stopped", true},
                             {"note",
                              "Vantle will refuse changes from agents until it is started again. "
                              "Reading still works."}});
  }
  throw VantleMCPError(
      "Vantle did not confirm it stopped accepting changes. Ask the user to turn it off in "
      "Vantle Settings, MCP.");
}

}  // namespace

void openAppURL(const std::string& action) {
  std::string url = "vantle://mcp/" + action;
  // The app the card names answers itself, so that this very app is asked and not another copy;
  // otherwise the desktop's URL handler picks the app.
  std::string app = cardAppPath(readServerCard());
  std::vector<std::string> argv = isExecutableFile(app)
                                      ? std::vector<std::string>{app, "--open-url", url}
                                      : std::vector<std::string>{kUrlOpener, url};
  platform::QuietRun run = platform::runQuietly(argv);
  if (!run.started) {
    throw VantleMCPError("could not run " + argv[0] + ": " + std::strerror(run.error));
  }
}

void requireAgentChanges() {
  // A gate whose state cannot be read is taken for closed: letting the change through would
  // bother the user with a question whose answer the app then refuses, or worse, act on it.
  std::optional<Json> mcp = gateState(10);
  if (!mcp) {
    throw VantleMCPError(refusalHint(
        "Vantle's agent switch could not be read, so it is not accepting changes from agents. "
        "vantle_status shows what is wrong."));
  }
  auto enabled = mcp->find("enabled");
  if (enabled != mcp->end() && enabled->is_boolean() && enabled->get<bool>()) return;
  throw VantleMCPError(refusalHint(
      "Vantle is not accepting changes from agents. Ask the user to allow it in Vantle Settings, "
      "MCP."));
}

std::map<std::string, ToolHandler> gateToolHandlers() {
  return {{"vantle_start_server", startServer},
          {"vantle_stop_server", stopServer},
          {"vantle_status", serverStatus}};
}

}  // namespace vantle::mcp
