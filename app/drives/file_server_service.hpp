// How a File server is offered on the local network, and found there: the DNS-SD service type
// and TXT record both sides agree on, and the publisher a File server owns.
#pragma once

#include "platform/service_discovery.hpp"

namespace vantle::app {

inline constexpr const char* kFileServerServiceType = "_vantle._tcp";
// The TXT string of the File server this app speaks to; a server of another version is not
// offered to `mac add`.
inline constexpr const char* kFileServerVersionText = "v=1";

// The publisher for this computer's File server: `hostName` (the system's when empty) as the
// instance name, the TXT record kFileServerVersionText. Start it with the server's port, stop it
// when the server stops.
platform::ServicePublisher fileServerPublisher(const std::string& hostName = "");

}  // namespace vantle::app
