// The agent-changes gate: the tools that ask the app to open or close it and report it, and the
// check a change makes before it bothers the user.
#pragma once

#include <map>
#include <string>

#include "mcp/tool_table.hpp"

namespace vantle::mcp {

// Returns when agent changes may go ahead; otherwise throws VantleMCPError with the refusal.
// A gate whose state cannot be read counts as closed.
void requireAgentChanges();

// Asks the app, through its URL, to start ("start") or stop ("stop") accepting changes.
void openAppURL(const std::string& action);

// vantle_start_server, vantle_stop_server and vantle_status.
std::map<std::string, ToolHandler> gateToolHandlers();

}  // namespace vantle::mcp
