// The plain TCP search service of the app on the loopback address: the bare query goes out, the
// app's text answer comes back until it closes the connection.
#pragma once

#include <cstdint>
#include <string_view>

namespace vantle::link {

inline constexpr uint16_t kDefaultSearchPort = 29055;

// Prints the answer to standard output exactly as received. On a failure to create the socket or
// to connect, prints its own "error: " line and throws BareFailure. A connection that is not made
// within the send time-out, or an answer that has not ended `receiveTimeout` seconds after the
// query went out, throws the TransportError of a timed-out send or receive (after printing what
// did arrive).
void socketSearch(std::string_view query, uint16_t port, double receiveTimeout);

}  // namespace vantle::link
