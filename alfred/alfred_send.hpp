// The one exchange of each `alfred` command with the app. The launcher must always have a
// document to show, so a failure is not an error here: it is printed as a one-item document.
#pragma once

#include <optional>
#include <string>

#include "alfred/script_filter.hpp"
#include "link/records.hpp"

namespace vantle::alfred {

// The app gets 2 seconds to take the request and 10 to answer it.
inline constexpr double kAlfredReplyTimeout = 10;

// The item that stands for a reply that is missing, unreadable or a refusal, or none when
// `reply` decodes as an answer, which then goes to `answer`.
std::optional<Json> replyFailureItem(const std::optional<std::string>& reply,
                                     link::VantleResponse& answer);

// Stamps the request's origin, sends it and returns the decoded answer. On any failure (the app
// not running, the exchange failing, no reply, an unreadable one, a refusal) it prints the
// document that says so and returns none.
std::optional<link::VantleResponse> alfredSend(const link::VantleRequest& request);

}  // namespace vantle::alfred
