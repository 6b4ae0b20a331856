// The table of every MCP tool: what tools/list shows, in order, and the handler of each.
//
// The names, descriptions and schemas come from the catalogue; each family of tools supplies
// its handlers by name. A tool whose handler this build does not have yet still shows in
// tools/list, and calling it says so plainly instead of pretending to work.
#include "mcp/tool_table.hpp"

#include <cstdlib>

#include "mcp/gate_tools.hpp"
#include "mcp/tool_catalogue.hpp"

namespace vantle::mcp {
namespace {

ToolHandler notAvailableYet(const std::string& name) {
  return [name](const Json&) -> ToolOutput {
    throw VantleMCPError(name + " is not available in this build of vantle yet.");
  };
}

std::vector<MCPTool> buildTable() {
  std::map<std::string, ToolHandler> handlers = searchToolHandlers();
  handlers.merge(manageToolHandlers());
  handlers.merge(gateToolHandlers());
  std::vector<MCPTool> table;
  for (const ToolDescription& entry : toolCatalogue()) {
    auto handler = handlers.find(entry.name);
    table.push_back({entry.name, entry.description, entry.inputSchema,
                     handler != handlers.end() ? handler->second : notAvailableYet(entry.name)});
  }
  return table;
}

std::map<std::string, const MCPTool*> buildIndex() {
  std::map<std::string, const MCPTool*> byName;
  for (const MCPTool& tool : toolTable()) {
    // Two tools of one name would make one of them unreachable: a fault of this program.
    if (!byName.emplace(tool.name, &tool).second) std::abort();
  }
  return byName;
}

}  // namespace

const std::vector<MCPTool>& toolTable() {
  static const std::vector<MCPTool> table = buildTable();
  return table;
}

const MCPTool* findTool(const std::string& name) {
  static const std::map<std::string, const MCPTool*> byName = buildIndex();
  auto found = byName.find(name);
  return found == byName.end() ? nullptr : found->second;
}

}  // namespace vantle::mcp
