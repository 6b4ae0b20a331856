// What the MCP server remembers while it runs: the connection's state, the call being handled,
// and the questions it has put to the client. One thread (the serve loop's) touches all of it.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>

#include "mcp/json_text.hpp"

namespace vantle::mcp {

inline constexpr const char* kDefaultProtocolVersion = "2025-11-25";

struct ServerState {
  std::string protocolVersion = kDefaultProtocolVersion;
  std::set<std::string> modes;  // elicitation modes the client announced: "form", "url"
  std::string clientName;
};

// The tools/call request being handled.
struct Call {
  std::optional<Json> requestID;  // absent when the request had no "id"
  std::string name;
  Json args = Json::object();
  Json params = Json::object();
};

struct Session {
  ServerState state;
  Call currentCall;
  int callDepth = 0;
  long long elicitCounter = 0;  // numbers the server's own questions; never reset  // tool handlers
                                // running; more than one only while one waits for an answer
  // Questions the server asked, by their request id: the client's response, or nothing yet.
  std::map<std::string, std::optional<Json>> pendingElicitations;
  // Which tools/call asked each question, as the text form of its request id.
  std::map<std::string, std::string> elicitationOrigins;
};

// The process's one session.
Session& session();

// The elicitation modes that a client's capabilities announce.
std::set<std::string> elicitationModes(const Json* capabilities);

}  // namespace vantle::mcp
