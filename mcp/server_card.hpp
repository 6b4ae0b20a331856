// What the MCP server reads of the app's own files: the agent switches in its preferences, and
// the server card the app writes about itself.
#pragma once

#include <string>

#include "mcp/json_text.hpp"

namespace vantle::mcp {

struct AgentSwitches {
  bool enabled = false;       // mcpEnabled: agents may change the app
  bool allowScripts = false;  // mcpAllowScripts: agents may run scripts
};

// Read from the preferences; a preference that is missing or not a boolean, or preferences that
// cannot be read, mean false.
AgentSwitches readAgentSwitches();

// The card's path, and its object: empty when the file is missing, not JSON or not an object.
std::string serverCardPath();
Json readServerCard();

// The card's "app" "path" when it is a text, else "".
std::string cardAppPath(const Json& card);

}  // namespace vantle::mcp
