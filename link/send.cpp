// The three ways a command sends its request to the app.
#include "link/send.hpp"

#include "link/errors.hpp"
#include "link/output.hpp"
#include "link/request_origin.hpp"
#include "link/transport.hpp"

namespace vantle::link {

// Requests leave here as a stamped copy, encoded and exchanged over the message port, and come
// back either raw or decoded. sendAndPrint builds on sendRequest, which builds on sendDirect;
// readDirectReply is the second half for callers that took the raw reply. The two decoding paths
// differ in how they fail: one throws a CLIError carrying the text, the other prints the text
// itself and throws a BareFailure.
std::optional<std::string> sendDirect(const VantleRequest& request, double receiveTimeout) {
  VantleRequest stamped = request;
  stamped.origin = requestOrigin();
  return portRequest(encodeRequest(stamped), kSendTimeout, receiveTimeout);
}

VantleResponse sendRequest(const VantleRequest& request, double receiveTimeout) {
  std::optional<std::string> reply;
  try {
    reply = sendDirect(request, receiveTimeout);
  } catch (const TransportError& error) {
    throw CLIError(error.message());
  }
  // An app that predates a command answers it with nothing at all.
  if (!reply || reply->empty()) {
    throw CLIError(
        "Vantle did not answer. It may be older than this command line tool: update Vantle and try "
        "again.");
  }
  auto response = decodeResponse(*reply);
  if (!response) throw CLIError("Vantle sent an answer this command line tool cannot read");
  // A reply that decodes can still be a refusal. Throwing here is what lets callers use the result
  // without looking at `error`.
  if (response->error) throw CLIError(*response->error);
  return std::move(*response);
}

void sendAndPrint(const VantleRequest& request, bool json, double receiveTimeout) {
  VantleResponse response = sendRequest(request, receiveTimeout);
  if (json) {
    printLine(response.payload ? *response.payload : "{}");
  } else {
    printLine(response.status ? *response.status : "done");
  }
}

VantleResponse readDirectReply(const std::optional<std::string>& reply,
                               std::string_view unreadable) {
  // Only a missing reply stops here. An empty one goes on to decodeResponse, whereas sendRequest
  // counts both as no answer.
  if (!reply) {
    printErrorLine("error: no response from Vantle app");
    throw BareFailure{};
  }
  auto response = decodeResponse(*reply);
  if (!response) {
    printErrorLine("error: " + std::string(unreadable));
    throw BareFailure{};
  }
  if (response->error) {
    printErrorLine("error: " + *response->error);
    throw BareFailure{};
  }
  return std::move(*response);
}

}  // namespace vantle::link
