// The signed token that lets a client carry a question's context between two calls of a tool.
//
// A client on the newer protocol gets the question in the tool's result and calls the tool again
// with the user's answers. The token travels with both calls; it says which tool asked and with
// which arguments, and when, signed with a key that only this process knows, so answers cannot be
// attached to a different call, replayed much later, or forged.
#pragma once

#include <string>

#include "mcp/json_text.hpp"

namespace vantle::mcp {

// How long a token stays good, in seconds.
inline constexpr double kRequestStateLifetime = 300;

// base64 of the payload {"args": sha256 of the arguments, "at": now, "tool": name} and its
// HMAC-SHA-256 under the process's key.
std::string makeRequestState(const std::string& tool, const Json& args);
// The same, dated `at` seconds since 1970 instead of now.
std::string makeRequestState(const std::string& tool, const Json& args, double at);

// True when `value` is a token this process made for this tool and these exact arguments less
// than five minutes ago.
bool checkRequestState(const Json& value, const std::string& tool, const Json& args);

}  // namespace vantle::mcp
