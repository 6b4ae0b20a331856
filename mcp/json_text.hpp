// How the MCP server turns JSON values into text and bytes into text.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "platform/utf8.hpp"

namespace vantle::mcp {

using Json = nlohmann::json;

// One line of the protocol: compact, "/" left as it is. Text that is not valid UTF-8 is sent
// with the replacement character in place of the bad bytes, so a reply always goes out.
std::string compactJson(const Json& value);
// A JSON tool result: indented by two spaces, keys sorted, "/" left as it is.
std::string prettyJson(const Json& value);
// A short rendering of any value for logs and messages: its compact JSON.
std::string debugRendering(const Json& value);
using platform::validUtf8;

}  // namespace vantle::mcp
