// What the MCP server remembers while it runs.
#include "mcp/server_state.hpp"

namespace vantle::mcp {

Session& session() {
  static Session state;
  return state;
}

std::set<std::string> elicitationModes(const Json* capabilities) {
  if (capabilities == nullptr || !capabilities->is_object()) return {};
  auto elicitation = capabilities->find("elicitation");
  if (elicitation == capabilities->end() || !elicitation->is_object()) return {};
  // A client that says only that it can elicit means forms, the one mode older clients know.
  if (elicitation->empty()) return {"form"};
  std::set<std::string> modes;
  for (const char* mode : {"form", "url"}) {
    if (elicitation->contains(mode)) modes.insert(mode);
  }
  return modes;
}

}  // namespace vantle::mcp
