// The one question the server puts to the user: which way `vantle_ignore` include brings an
// excluded path back into the index.
#pragma once

#include <string>
#include <variant>

#include "mcp/tool.hpp"

namespace vantle::mcp {

// The option number to include `path` with (0 when there is nothing to choose), or the finished
// text result of the tool call when the user declined, did not answer or could not be asked.
// Throws VantleMCPError (a failed explain, agent changes refused, a token that does not check
// out) or NeedInput (the question goes back to the client with the result).
std::variant<int, ToolOutput> includeQuestion(const std::string& path);

}  // namespace vantle::mcp
