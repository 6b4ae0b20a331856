// What the MCP server reads of the app's own files.
#include "mcp/server_card.hpp"

#include "link/json_file.hpp"
#include "platform/user_folders.hpp"

namespace vantle::mcp {
namespace {

// Anything but a JSON true counts as false: a missing key, null, 1 or "true". The type test must
// come before get, which throws on other types.
bool booleanMember(const Json& object, const char* key) {
  auto member = object.find(key);
  return member != object.end() && member->is_boolean() && member->get<bool>();
}

}  // namespace

AgentSwitches readAgentSwitches() {
  Json preferences = link::readJsonObjectFile(platform::preferencesFile());
  // Filled by position, so this order must follow the fields of AgentSwitches. A switch missing
  // from the preferences reads as off.
  return {booleanMember(preferences, "mcpEnabled"), booleanMember(preferences, "mcpAllowScripts")};
}

std::string serverCardPath() { return platform::serverCardFile(); }

Json readServerCard() { return link::readJsonObjectFile(serverCardPath()); }

// Returns "" when the app object or its path is missing or of another type.
std::string cardAppPath(const Json& card) {
  auto app = card.find("app");
  if (app == card.end() || !app->is_object()) return "";
  auto path = app->find("path");
  return path != app->end() && path->is_string() ? path->get<std::string>() : "";
}

}  // namespace vantle::mcp
