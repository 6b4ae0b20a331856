// `vantle mcp status`: whether agents may change Vantle or run scripts, whether it runs, and
// where its server card says it lives.
#include "mcp/mcp_status.hpp"

#include "link/output.hpp"
#include "link/transport.hpp"
#include "mcp/server_card.hpp"

namespace vantle::mcp {
namespace {

// "--json" output, like the tool's other JSON: two-space indent, keys sorted, "/" as it is.
std::string jsonText(const Json& value) {
  try {
    return value.dump(2);
  } catch (const Json::exception&) {
    return "{}";  // only text that is not UTF-8 can fail, and the card's texts come parsed
  }
}

std::string labelled(const std::string& label, const std::string& value) {
  std::string line = label;
  line.resize(17, ' ');
  return line + value;
}

}  // namespace

Json mcpStatusRecord() {
  AgentSwitches switches = readAgentSwitches();
  Json card = readServerCard();
  Json record = {{"enabled", switches.enabled},
                 {"allowScripts", switches.allowScripts},
                 {"running", link::appIsRunning()},
                 {"cardPath", serverCardPath()}};
  if (auto version = card.find("version"); version != card.end() && version->is_string()) {
    record["version"] = *version;
  }
  if (auto app = card.find("app"); app != card.end() && app->is_object()) {
    if (auto path = app->find("path"); path != app->end() && path->is_string()) {
      record["appPath"] = *path;
    }
  }
  if (auto transport = card.find("transport"); transport != card.end() && transport->is_object()) {
    auto command = transport->find("command");
    std::string line =
        command != transport->end() && command->is_string() ? command->get<std::string>() : "";
    auto args = transport->find("args");
    bool allTexts = args != transport->end() && args->is_array();
    if (allTexts) {
      for (const Json& arg : *args) allTexts = allTexts && arg.is_string();
    }
    if (allTexts) {
      for (const Json& arg : *args) line.append(" ").append(arg.get<std::string>());
    }
    record["serverCommand"] = line;
  }
  return record;
}

void printMcpStatus(bool json) {
  Json record = mcpStatusRecord();
  if (json) {
    link::printLine(jsonText({{"ok", true}, {"mcp", record}}));
    return;
  }
  auto allowed = [](bool yes) { return yes ? "allowed" : "not allowed"; };
  bool enabled = record["enabled"].get<bool>();
  link::printLine(labelled("Agent changes:", allowed(enabled)));
  link::printLine(labelled("Scripts:", allowed(record["allowScripts"].get<bool>())));
  link::printLine(labelled("Vantle running:", record["running"].get<bool>() ? "yes" : "no"));
  if (record.contains("appPath")) {
    link::printLine(labelled("App:", record["appPath"].get<std::string>()));
  }
  // xdg-open is what opens a URL on Linux; `open` there names another program.
  if (!enabled) {
    link::printLine(
        "\nAsk the user to allow it in Vantle Settings, MCP, or run: xdg-open "
        "vantle://mcp/start");
  }
}

}  // namespace vantle::mcp
