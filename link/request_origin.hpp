// Who is asking: the process-wide text stamped into every request's `origin`.
//
// It is filled on first use from the environment variable VANTLE_ORIGIN (taken as it is, an
// empty value included) and stays unset when the variable is absent. The MCP server replaces it
// with "mcp" once it starts. Only the main thread touches it.
#pragma once

#include <optional>
#include <string>

namespace vantle::link {

const std::optional<std::string>& requestOrigin();
void setRequestOrigin(std::optional<std::string> origin);

}  // namespace vantle::link
