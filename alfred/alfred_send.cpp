// The one exchange of each `alfred` command with the app.
#include "alfred/alfred_send.hpp"

#include "link/errors.hpp"
#include "link/send.hpp"

namespace vantle::alfred {
namespace {

// The app's port was not found: the workflow offers to open the app.
constexpr int kPortNotFound = 1;

Json notAnswered() { return messageItem("Vantle did not answer", "Try again in a moment"); }

}  // namespace

std::optional<Json> replyFailureItem(const std::optional<std::string>& reply,
                                     link::VantleResponse& answer) {
  if (!reply) return notAnswered();
  auto response = link::decodeResponse(*reply);
  if (!response) return notAnswered();
  if (response->error) return messageItem(*response->error, "");
  answer = std::move(*response);
  return std::nullopt;
}

std::optional<link::VantleResponse> alfredSend(const link::VantleRequest& request) {
  std::optional<std::string> reply;
  try {
    reply = link::sendDirect(request, kAlfredReplyTimeout);
  } catch (const link::TransportError& error) {
    printItems(Json::array(
        {error.code() == kPortNotFound
             ? messageItem("Vantle isn't running", "↩ to open it", Json{{"action", "launch"}})
             : notAnswered()}));
    return std::nullopt;
  }
  link::VantleResponse answer;
  if (auto failure = replyFailureItem(reply, answer)) {
    printItems(Json::array({*failure}));
    return std::nullopt;
  }
  return answer;
}

}  // namespace vantle::alfred
