// The static half of the MCP tool list: each tool's name, the description an agent reads in
// tools/list, and the JSON Schema of its arguments. The handlers live elsewhere and find their
// tool here by name.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vantle::mcp {

struct ToolDescription {
  std::string name;
  std::string description;
  nlohmann::json inputSchema;  // {"type":"object","properties":{...}[, "required":[...]]}
};

// The 32 tools in the order tools/list shows them; built once on first use (thread-safe), never
// changed afterwards.
const std::vector<ToolDescription>& toolCatalogue();

// Building blocks shared by the catalogue's source files, one file per family of tools. Nothing
// outside the catalogue needs them.
namespace catalogue {

// The two sentences that every tool able to change something ends its description with: it
// tells the agent why it may be refused and who can lift that.
inline constexpr std::string_view kRefusal =
    "Refused until the user allows agent changes in Vantle Settings, MCP (vantle_start_server "
    "asks them). Vantle's own words come back verbatim when it refuses.";

// The scope names as an agent types them, in the order Settings lists them.
inline constexpr std::string_view kScopeNames = "home, library, cloud, applications, system, root";

// `lead` followed directly by kRefusal; `lead` carries its own trailing space or colon.
std::string withRefusal(std::string_view lead);
// `before`, the scope names, then `after`, with nothing added in between.
std::string scopesText(std::string_view before, std::string_view after);

// One property schema each. An empty description leaves the "description" member out.
nlohmann::json stringProperty(std::string_view description = {});
nlohmann::json integerProperty(std::string_view description = {});
nlohmann::json numberProperty(std::string_view description = {});
nlohmann::json booleanProperty(std::string_view description = {});
// An array of texts: it always carries "items": {"type": "string"}.
nlohmann::json arrayProperty(std::string_view description = {});
// An integer that counts something, so at least 1.
nlohmann::json countProperty(std::string_view description = {});
// A text that must be one of `values`.
nlohmann::json choiceProperty(std::vector<std::string> values, std::string_view description = {});

using PropertyList = std::vector<std::pair<std::string, nlohmann::json>>;

// A tool with an object schema of `properties`; "required" appears only when `required` is not
// empty, in the order given.
ToolDescription tool(std::string name, std::string description, PropertyList properties = {},
                     std::vector<std::string> required = {});

// The families, each in tools/list order.
std::vector<ToolDescription> gateTools();    // allowing agent changes, and the gate's status
std::vector<ToolDescription> searchTools();  // searching the index and looking after it
std::vector<ToolDescription> manageTools();  // settings, drives, rules, filters, scripts, keys

}  // namespace catalogue
}  // namespace vantle::mcp
