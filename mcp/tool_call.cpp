// Answering tools/call: finding the tool, checking its required arguments, running its handler
// and shaping what it returned or threw into the result object.
#include "mcp/tool_call.hpp"

#include <string>
#include <vector>

#include "mcp/elicitation.hpp"
#include "mcp/request_state.hpp"
#include "mcp/server_state.hpp"
#include "mcp/tool.hpp"
#include "mcp/tool_table.hpp"

namespace vantle::mcp {
namespace {

Json textContent(const std::string& text) {
  return Json::array({{{"type", "text"}, {"text", text}}});
}

Json errorResult(const std::string& text) {
  return {{"content", textContent(text)}, {"isError", true}};
}

bool isMissing(const Json& args, const std::string& name) {
  auto value = args.find(name);
  if (value == args.end() || value->is_null()) return true;
  if (value->is_string()) return value->get_ref<const std::string&>().empty();
  if (value->is_array()) return value->empty();
  return false;
}

std::vector<std::string> missingArguments(const MCPTool& tool, const Json& args) {
  std::vector<std::string> missing;
  auto required = tool.inputSchema.find("required");
  if (required == tool.inputSchema.end() || !required->is_array()) return missing;
  for (const Json& name : *required) {
    if (!name.is_string()) return {};  // not a list of texts: nothing is required
  }
  for (const Json& name : *required) {
    if (isMissing(args, name.get<std::string>())) missing.push_back(name.get<std::string>());
  }
  return missing;
}

Json shapeOutput(const ToolOutput& output) {
  if (output.isText()) return {{"content", textContent(output.textValue())}};
  const Json& value = output.jsonValue();
  std::string text;
  if (value.is_object() || value.is_array()) {
    try {
      text = prettyJson(value);
    } catch (const Json::exception&) {
      text = debugRendering(value);
    }
  } else {
    text = debugRendering(value);
  }
  return {{"content", textContent(text)}};
}

// Sets the current call for as long as its handler runs and puts the one before it back after,
// so a handler that waits for an answer sees its own call again once nested calls are done.
class CurrentCall {
 public:
  explicit CurrentCall(Call call) : kept_(std::move(session().currentCall)) {
    session().currentCall = std::move(call);
    ++session().callDepth;
  }
  ~CurrentCall() {
    --session().callDepth;
    session().currentCall = std::move(kept_);
  }

 private:
  Call kept_;
};

}  // namespace

Json callTool(const std::optional<Json>& requestID, const Json& params) {
  auto nameMember = params.find("name");
  std::string name =
      nameMember != params.end() && nameMember->is_string() ? nameMember->get<std::string>() : "";
  auto argsMember = params.find("arguments");
  Json args = argsMember != params.end() && argsMember->is_object() ? *argsMember : Json::object();

  const MCPTool* tool = findTool(name);
  if (tool == nullptr) return errorResult("unknown tool: " + name);

  std::vector<std::string> missing = missingArguments(*tool, args);
  if (!missing.empty()) {
    std::string names;
    for (const std::string& one : missing) {
      if (!names.empty()) names.append(", ");
      names.append(one);
    }
    return errorResult(tool->name + " needs " + names);
  }

  CurrentCall current(Call{requestID, name, args, params});
  try {
    return shapeOutput(tool->handler(args));
  } catch (const NeedInput& question) {
    // The client asks the user and calls again with the answer and this token.
    return {{"resultType", "input_required"},
            {"inputRequests",
             {{question.key,
               {{"method", "elicitation/create"},
                {"params",
                 {{"mode", "form"},
                  {"message", question.message},
                  {"requestedSchema", question.schema}}}}}}},
            {"requestState", makeRequestState(name, args)}};
  } catch (const VantleMCPError& error) {
    return errorResult(error.message());
  } catch (const std::exception& error) {
    return errorResult(std::string("tool error: ") + error.what());
  }
}

}  // namespace vantle::mcp
