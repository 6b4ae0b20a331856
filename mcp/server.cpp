// The MCP connection: JSON-RPC 2.0 over standard input and output, one message per line.
#include "mcp/server.hpp"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "link/json_depth.hpp"
#include "link/request_origin.hpp"
#include "mcp/elicitation.hpp"
#include "mcp/instructions.hpp"
#include "mcp/line_reader.hpp"
#include "mcp/server_state.hpp"
#include "mcp/tool_call.hpp"
#include "mcp/tool_table.hpp"
#include "platform/write_all.hpp"

namespace vantle::mcp {
namespace {

// JSON-RPC 2.0's code for a method the server does not have.
constexpr int kMethodNotFound = -32601;
// Deeper messages are dropped: encoding or walking a value recurses once per level, and no
// request of this protocol comes near this.
constexpr int kDeepestMessage = 256;

// Where messages are read and written, and whether writing still works. Once outputLost is set,
// serveLoop stops before it reads another line; outputError then holds the errno it reports.
struct Descriptors {
  int input = 0;
  int output = 1;
  bool outputLost = false;
  int outputError = 0;
};

Descriptors& descriptors() {
  static Descriptors fds;
  return fds;
}

// Each initialize replaces what the session knows of the client. A version given as text is taken
// and echoed as it is; otherwise the default stands in.
void initialize(const std::optional<Json>& id, const Json& params) {
  ServerState& state = session().state;
  auto version = params.find("protocolVersion");
  state.protocolVersion = version != params.end() && version->is_string()
                              ? version->get<std::string>()
                              : kDefaultProtocolVersion;
  auto capabilities = params.find("capabilities");
  state.modes = elicitationModes(
      capabilities != params.end() && capabilities->is_object() ? &*capabilities : nullptr);
  // Cleared first, so a client that gives no name does not inherit the one from an earlier
  // initialize.
  state.clientName.clear();
  auto client = params.find("clientInfo");
  if (client != params.end() && client->is_object()) {
    auto name = client->find("name");
    if (name != client->end() && name->is_string()) state.clientName = name->get<std::string>();
  }
  sendResult(id, {{"protocolVersion", state.protocolVersion},
                  {"capabilities", {{"tools", Json::object()}}},
                  {"serverInfo", {{"name", "vantle-mcp"}, {"version", "1.0.0"}}},
                  {"instructions", kInstructions}});
}

// The whole table goes out in one reply, in table order and without a cursor, so a client has
// nothing more to fetch.
void listTools(const std::optional<Json>& id) {
  Json tools = Json::array();
  for (const MCPTool& tool : toolTable()) {
    tools.push_back({{"name", tool.name},
                     {"description", tool.description},
                     {"inputSchema", tool.inputSchema}});
  }
  sendResult(id, {{"tools", std::move(tools)}});
}

// A question that a cancelled tools/call is waiting on ends as not answered. A call that is not
// waiting runs on; its reply still goes out when it is ready.
void cancel(const Json& params) {
  auto requestId = params.find("requestId");
  // Origins are compared as text, so a numeric requestId 7 becomes "7" before the search.
  std::string rid =
      idText(requestId == params.end() ? std::nullopt : std::optional<Json>(*requestId));
  Session& state = session();
  for (const auto& [eid, origin] : state.elicitationOrigins) {
    if (origin != rid) continue;
    auto pending = state.pendingElicitations.find(eid);
    // Only a question still without an answer is filled in; a reply that has already been filed is
    // kept. The made-up message has the shape of a client's own reply with action "cancel".
    if (pending != state.pendingElicitations.end() && !pending->second) {
      pending->second = Json{{"id", eid}, {"result", {{"action", "cancel"}}}};
    }
  }
}

void dispatchMessage(const Json& message) {
  auto idMember = message.find("id");
  std::optional<Json> id;
  if (idMember != message.end()) id = *idMember;
  auto paramsMember = message.find("params");
  // Params that are absent or not an object become an empty object, so the handlers can search
  // them without checking the type.
  Json params =
      paramsMember != message.end() && paramsMember->is_object() ? *paramsMember : Json::object();
  auto methodMember = message.find("method");
  if (methodMember == message.end() || !methodMember->is_string()) {
    mcpLog("ignoring late or unmatched response " + (id ? debugRendering(*id) : "nil"));
    return;
  }
  const std::string method = methodMember->get<std::string>();
  if (method == "initialize") {
    initialize(id, params);
  } else if (method == "notifications/initialized") {
  } else if (method == "notifications/cancelled") {
    cancel(params);
  } else if (method == "ping") {
    sendResult(id, Json::object());
  } else if (method == "tools/list") {
    listTools(id);
  } else if (method == "tools/call") {
    // callTool finishes before its reply is written, so a long tool holds up the serve loop's next
    // read.
    sendResult(id, callTool(id, params));
  } else if (id) {
    // Only a message with an id gets this error; an unknown notification is dropped, since
    // JSON-RPC does not answer notifications.
    sendError(id, kMethodNotFound, "method not found: " + method);
  }
}

}  // namespace

// The reader is built on the first call with the input set at that moment. A later change of
// descriptor reaches it only through restart, as useDescriptors does.
LineReader& connectionReader() {
  static LineReader lines(descriptors().input);
  return lines;
}

void useDescriptors(int input, int output) {
  descriptors().input = input;
  descriptors().output = output;
  descriptors().outputLost = false;
  connectionReader().restart(input);
}

std::string idText(const std::optional<Json>& id) {
  if (!id) return "";
  if (id->is_string()) return id->get<std::string>();
  return debugRendering(*id);
}

// True means the output is still usable, not that the message was sent.
bool writeMessage(const Json& message) {
  std::string line;
  try {
    line = compactJson(message);
  } catch (const Json::exception&) {
    return true;  // a value the encoder refuses is not sent; the output itself is fine
  }
  line += '\n';
  if (platform::writeAll(descriptors().output, line)) return true;
  // errno is saved straight away, before another call can overwrite it.
  descriptors().outputError = errno;
  descriptors().outputLost = true;
  return false;
}

void sendResult(const std::optional<Json>& id, Json result) {
  // An absent id is written as null, because the reply must carry an id member.
  writeMessage({{"jsonrpc", "2.0"}, {"result", std::move(result)}, {"id", id.value_or(nullptr)}});
}

void sendError(const std::optional<Json>& id, int code, const std::string& message) {
  writeMessage({{"jsonrpc", "2.0"},
                {"error", {{"code", code}, {"message", message}}},
                {"id", id.value_or(nullptr)}});
}

// Goes to descriptor 2 because standard output carries protocol messages. A failed write here is
// ignored and does not end the server.
void mcpLog(std::string_view text) {
  std::string line = "[vantle-mcp] ";
  line.append(text);
  line += '\n';
  platform::writeAll(2, line);
}

std::optional<Json> parseMessage(const std::string& line) {
  // Depth is checked on the raw text, so a message that is too deep is never built as a value.
  if (!link::nestsAtMost(line, kDeepestMessage)) {
    mcpLog("dropping a message nested deeper than " + std::to_string(kDeepestMessage) + " levels");
    return std::nullopt;
  }
  // Without exceptions, bad JSON yields a discarded value, which the object test below also turns
  // away. Such a line gets neither a log entry nor a reply.
  Json value = Json::parse(line, nullptr, /*allow_exceptions=*/false);
  if (!value.is_object()) return std::nullopt;  // not JSON, a batch, or a bare value
  return value;
}

void routeMessage(const Json& message) {
  Session& state = session();
  auto id = message.find("id");
  // The server's own questions have text ids, so a numeric id cannot match one. A result or error
  // that matches no pending question falls through to dispatchMessage, which finds no method and
  // logs it.
  if (id != message.end() && id->is_string() &&
      (message.contains("result") || message.contains("error"))) {
    auto pending = state.pendingElicitations.find(id->get<std::string>());
    if (pending != state.pendingElicitations.end()) {
      pending->second = message;
      return;
    }
  }
  dispatchMessage(message);
}

int serveLoop() {
  link::setRequestOrigin("mcp");
  // A host that closes our output should end the server with a message, not kill it silently.
  ::signal(SIGPIPE, SIG_IGN);
  mcpLog("starting");
  // A failed write inside a handler does not unwind; it sets the flag, and the loop sees it here
  // once that message is done.
  while (!descriptors().outputLost) {
    std::string line;
    try {
      line = connectionReader().readLine();
    } catch (const LineReader::EndOfInput&) {
      return 0;
    }
    if (line.empty()) continue;
    try {
      if (std::optional<Json> message = parseMessage(line)) routeMessage(*message);
    } catch (const InputEndedWhileWaiting&) {
      return 0;  // input ended while a tool waited for the user's answer
    }
  }
  mcpLog(std::string("standard output is closed: ") + std::strerror(descriptors().outputError));
  return 1;
}

}  // namespace vantle::mcp
