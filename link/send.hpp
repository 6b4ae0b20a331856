// The three ways a command sends its request to the app.
//
// All three stamp the process's `requestOrigin` into the request, encode it and exchange it over
// the message port with the common send time-out and the caller's receive time-out.
//   sendRequest  decodes the answer and turns every failure into a CLIError;
//   sendAndPrint does that and prints the answer's status (or, for --json, its payload);
//   sendDirect   hands back the raw reply for commands that report failures in their own words.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "link/records.hpp"

namespace vantle::link {

// The answer, never with `error` set. Throws CLIError only.
VantleResponse sendRequest(const VantleRequest& request, double receiveTimeout);

// sendRequest, then one line on standard output: with `json` the payload ("{}" without one),
// otherwise the status ("done" without one).
void sendAndPrint(const VantleRequest& request, bool json, double receiveTimeout);

// The raw reply, or nothing when the app replied without data. Throws TransportError unchanged.
std::optional<std::string> sendDirect(const VantleRequest& request, double receiveTimeout);

// How a command that uses sendDirect reads the reply: a missing reply prints "error: no response
// from Vantle app", an unreadable one "error: " + `unreadable`, a refusal "error: " and the app's
// reason, each on standard error and followed by a BareFailure.
VantleResponse readDirectReply(const std::optional<std::string>& reply,
                               std::string_view unreadable = "invalid response");

}  // namespace vantle::link
