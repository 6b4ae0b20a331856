// The MCP connection: JSON-RPC 2.0 over standard input and output, one message per line.
//
// One thread reads a line, routes it, and answers it before it reads the next. Tools run command
// lines of this same program in-process (see command_runner.hpp); their failures become tool
// results, never protocol errors.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "mcp/json_text.hpp"
#include "mcp/line_reader.hpp"

namespace vantle::mcp {

// Serves until the input ends (status 0) or the output can no longer be written (status 1).
// Marks every request sent to the app as coming from "mcp".
int serveLoop();

// Where the connection reads and writes: descriptors 0 and 1 unless tests or the fuzzer say
// otherwise. Call before serveLoop or routeMessage.
void useDescriptors(int input, int output);

// The connection's one reader: the serve loop and a tool waiting for an answer share it, so no
// byte read by one is lost to the other.
LineReader& connectionReader();

// The entry for every object received: answers to the server's own questions are filed, the
// rest dispatched.
void routeMessage(const Json& message);

// One message as one line on the output, in one write. False when the output is gone.
bool writeMessage(const Json& message);
void sendResult(const std::optional<Json>& id, Json result);
void sendError(const std::optional<Json>& id, int code, const std::string& message);

// "[vantle-mcp] " and `text` as one line on standard error.
void mcpLog(std::string_view text);

// A request id as text: a number in decimal, a text as itself, "" when absent.
std::string idText(const std::optional<Json>& id);

// Parses one input line; nothing when it is not JSON, not an object, or nested too deep to
// handle safely.
std::optional<Json> parseMessage(const std::string& line);

}  // namespace vantle::mcp
