// Turning one command run into a tool's result or its error.
#pragma once

#include <string>
#include <vector>

#include "mcp/json_text.hpp"
#include "mcp/tool.hpp"

namespace vantle::mcp {

// How a tool's command line ends: the words after the command's own, and whether "--" comes
// before them, so an agent's text that begins with "-" is never read as an option.
struct ExtraWords {
  std::vector<std::string> words;
  bool afterSeparator = true;
};

// Runs `words` then the extra words and returns the command's output as text ("Done." when it
// printed nothing). A failure throws VantleMCPError with the command's message, passed through
// refusalHint.
ToolOutput runTextTool(const std::vector<std::string>& words, const ExtraWords& extra,
                       double timeoutSeconds);

// The same with "--json" after `words`; output that parses as JSON comes back as JSON without
// its null members, other output as text. Succeeding without output is a failure.
ToolOutput runJSONTool(const std::vector<std::string>& words, const ExtraWords& extra,
                       double timeoutSeconds);

// `message` with advice appended when it is one of the refusals an agent can do something about.
std::string refusalHint(const std::string& message);

// Objects lose their members whose value is null, at every depth; nulls inside arrays stay.
Json stripNulls(Json value);

}  // namespace vantle::mcp
