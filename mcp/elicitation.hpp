// Asking the user a question through the MCP client.
//
// Clients on protocol versions before 2026-07-28 get the server's own elicitation/create request,
// and the tool call waits for the answer while the server goes on handling whatever else arrives.
// Newer clients get the question back as the tool's result, with a signed token, and call the
// tool again with the answer; the token is checked before the answer is trusted.
#pragma once

#include <optional>
#include <string>

#include "mcp/json_text.hpp"

namespace vantle::mcp {

// Thrown by a handler to end its call with a question for the client (the newer protocol).
struct NeedInput {
  std::string key;
  std::string message;
  Json schema;
};

// Thrown when input ends while a question waits: the server ends as it does at any end of
// input. Not a std::exception, so no handler's catch-all swallows it.
struct InputEndedWhileWaiting {};

struct ElicitAnswer {
  enum class Kind { accepted, declined, notAnswered, unavailable };
  Kind kind;
  Json content = Json::object();  // the form's answer, when accepted
};

// Asks from inside a tool handler. Throws NeedInput (the question goes back to the client) or
// VantleMCPError (an answer whose token does not check out).
ElicitAnswer askUser(const std::string& key, const std::string& message, const Json& schema);

// The older way: an elicitation/create request, answered while the server keeps serving.
ElicitAnswer elicitByRequest(const std::string& message, const Json& schema);

// What a client's response to elicitation/create says.
ElicitAnswer classifyElicitResponse(const Json& response);

// How long a question waits, in seconds: VANTLE_MCP_ELICIT_TIMEOUT when its whole value is a
// number, else 120.
double elicitTimeoutSeconds();

}  // namespace vantle::mcp
