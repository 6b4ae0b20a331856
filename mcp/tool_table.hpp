// The table of every MCP tool: what tools/list shows, in order, and the handler of each.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "mcp/tool.hpp"

namespace vantle::mcp {

// Every tool in the order tools/list shows them; built once.
const std::vector<MCPTool>& toolTable();
// The tool with that name, or nullptr.
const MCPTool* findTool(const std::string& name);

using ToolHandler = std::function<ToolOutput(const Json& args)>;
// The handlers of the search and index tools, by tool name.
std::map<std::string, ToolHandler> searchToolHandlers();
// The handlers of the settings and management tools, by tool name.
std::map<std::string, ToolHandler> manageToolHandlers();

}  // namespace vantle::mcp
