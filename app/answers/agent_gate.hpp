// The agent gate: what a request from an agent may do.
//
// Agents read freely. A request that changes anything (a setting, a filter, a scope, the index, an
// ignore rule, a file opened on the screen...) goes ahead only while the person at the desktop
// allows agent changes (`mcpEnabled`, set through vantle://mcp/start). Writing a script, and
// setting one of the Open With programs, puts the agent's own program where the app will run it,
// so those also need scripts allowed (`mcpAllowScripts`, which only the user sets). The gate is
// the app's: the tool's own check before it asks the user anything is a courtesy, and a client
// that skips it is refused here all the same.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "link/records.hpp"

namespace vantle::app {

// What a request needs from the gate. Anything the app does not know to be reading counts as a
// change, so that a new action is gated until someone says otherwise.
enum class AgentNeed { reading, changes, scripts };
AgentNeed agentNeed(const link::VantleRequest& request);

// Whether the request comes from an agent: the MCP server stamps its requests "mcp".
bool fromAgent(const link::VantleRequest& request);

// The refusal for a request from an agent that the switches in `preferences` do not allow, or
// none when it may go ahead. `preferencesFile` is named in the scripts refusal, since only the
// user turns that switch on. A switch that is missing or not the boolean true is off.
std::optional<std::string> agentRefusal(const link::VantleRequest& request,
                                        const nlohmann::json& preferences,
                                        const std::string& preferencesFile);

}  // namespace vantle::app
