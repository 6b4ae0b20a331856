// `vantle mcp status`: whether agents may change Vantle or run scripts, whether it runs, and
// where its server card says it lives.
#pragma once

#include "mcp/json_text.hpp"

namespace vantle::mcp {

// {"enabled", "allowScripts", "running", "cardPath"[, "version", "appPath", "serverCommand"]}.
Json mcpStatusRecord();

// Prints the record as aligned lines for a person, or as {"ok": true, "mcp": record}.
void printMcpStatus(bool json);

}  // namespace vantle::mcp
