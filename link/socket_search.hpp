// The plain TCP search service of the app on the loopback address: the bare query goes out, the
// app's text answer comes back until it closes the connection.
#pragma once

#include <cstdint>
#include <string_view>

namespace vantle::link {

inline constexpr uint16_t kDefaultSearchPort = 29055;

// Prints the answer to standard output exactly as received. On a failure to create the socket or
// to connect, prints its own "error: " line and throws BareFailure.
void socketSearch(std::string_view query, uint16_t port);

}  // namespace vantle::link
