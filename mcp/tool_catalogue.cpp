// The MCP tool catalogue: the schema building blocks, the three tools of the agent-changes gate,
// and the assembly of every family into the one list that tools/list sends.
#include "mcp/tool_catalogue.hpp"

namespace vantle::mcp {
namespace catalogue {

using nlohmann::json;

// Turns tool names, prose and argument lists into description records and joins the families into
// one list. The property helpers start from typedProperty and add their own keywords, and tool()
// wraps the finished properties in an object schema. Each family function returns its tools by
// value, and toolCatalogue moves them into a static list that later calls share.
std::string withRefusal(std::string_view lead) {
  std::string text(lead);
  text += kRefusal;
  return text;
}

// scopesText("One of: ", ".") gives "One of: home, library, cloud, applications, system, root.",
// so spacing and punctuation are up to the caller.
std::string scopesText(std::string_view before, std::string_view after) {
  std::string text(before);
  text += kScopeNames;
  text += after;
  return text;
}

namespace {

// The double braces make nlohmann build an object with one member; single braces would make an
// array of two texts.
json typedProperty(std::string_view type, std::string_view description) {
  json property = {{"type", type}};
  if (!description.empty()) property["description"] = description;
  return property;
}

}  // namespace

json stringProperty(std::string_view description) { return typedProperty("string", description); }

json integerProperty(std::string_view description) { return typedProperty("integer", description); }

json numberProperty(std::string_view description) { return typedProperty("number", description); }

json booleanProperty(std::string_view description) { return typedProperty("boolean", description); }

json arrayProperty(std::string_view description) {
  json property = typedProperty("array", description);
  property["items"] = {{"type", "string"}};
  return property;
}

json countProperty(std::string_view description) {
  json property = typedProperty("integer", description);
  property["minimum"] = 1;
  return property;
}

json choiceProperty(std::vector<std::string> values, std::string_view description) {
  json property = typedProperty("string", description);
  property["enum"] = std::move(values);
  return property;
}

ToolDescription tool(std::string name, std::string description, PropertyList properties,
                     std::vector<std::string> required) {
  // Starting from an empty object keeps "properties" in the schema of a tool without arguments.
  json schema = {{"type", "object"}, {"properties", json::object()}};
  // The JSON object sorts its keys, so properties come out by name, not in the order given, and a
  // repeated name keeps the last schema.
  for (auto& [key, property] : properties) schema["properties"][key] = std::move(property);
  if (!required.empty()) schema["required"] = std::move(required);
  return {std::move(name), std::move(description), std::move(schema)};
}

std::vector<ToolDescription> gateTools() {
  std::vector<ToolDescription> tools;
  // The gate's own tools leave withRefusal out: its text sends a refused agent to
  // vantle_start_server, which has to work while changes are still off.
  tools.push_back(
      tool("vantle_start_server",
           "Ask the user to allow changes through MCP, launching Vantle if it is not running. "
           "Vantle puts an alert on screen and this waits for the answer, so call it once, in "
           "response to something the user asked for, and tell them to expect it. Every tool "
           "that changes something is refused until they allow it; reading works either way, "
           "and the choice sticks across launches until it is stopped. It does not allow "
           "scripts: that switch is only in Settings."));
  tools.push_back(
      tool("vantle_stop_server", "Stop allowing changes through MCP. Reading stays available."));
  tools.push_back(
      tool("vantle_status",
           "Whether agent changes and scripts are allowed, whether Vantle is running, and where "
           "the app lives. Read this first when a tool has been refused. For the index itself, "
           "see vantle_index_status."));
  return tools;
}

}  // namespace catalogue

const std::vector<ToolDescription>& toolCatalogue() {
  static const std::vector<ToolDescription> all = [] {
    std::vector<ToolDescription> tools;
    // The order here is the order of the families in the list.
    for (auto family : {catalogue::gateTools, catalogue::searchTools, catalogue::manageTools}) {
      // family() returns a fresh vector that lives until this loop ends, so its entries can be
      // moved out.
      for (auto& entry : family()) tools.push_back(std::move(entry));
    }
    return tools;
  }();
  return all;
}

}  // namespace vantle::mcp
