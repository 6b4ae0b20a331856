// Answering tools/call: finding the tool, checking its required arguments, running its handler
// and shaping what it returned or threw into the result object.
#pragma once

#include <optional>

#include "mcp/json_text.hpp"

namespace vantle::mcp {

// The result object for a tools/call request with `params` (never a protocol error).
Json callTool(const std::optional<Json>& requestID, const Json& params);

}  // namespace vantle::mcp
