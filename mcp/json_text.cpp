// How the MCP server turns JSON values into text and bytes into text.
#include "mcp/json_text.hpp"

namespace vantle::mcp {

std::string compactJson(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string prettyJson(const Json& value) {
  // nlohmann's objects keep their keys in a sorted map, so the keys come out sorted.
  return value.dump(2, ' ', false, Json::error_handler_t::replace);
}

std::string debugRendering(const Json& value) { return compactJson(value); }

}  // namespace vantle::mcp
