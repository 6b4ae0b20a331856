/*
 * Makes the publisher of a File server and settles its instance name: the host name given, else
 * the system's, else "vantle".
 */
#include "app/drives/file_server_service.hpp"

#include <limits.h>
#include <unistd.h>

#include <cstdio>

namespace vantle::app {

platform::ServicePublisher fileServerPublisher(const std::string& hostName) {
  if (!hostName.empty()) {
    return platform::ServicePublisher(kFileServerServiceType, hostName, {kFileServerVersionText});
  }
  char host[HOST_NAME_MAX + 1] = {};
  // One byte less is offered, so the zeroed buffer keeps its terminator.
  if (::gethostname(host, sizeof host - 1) != 0 || host[0] == '\0') {
    std::snprintf(host, sizeof host, "%s", "vantle");
  }
  return platform::ServicePublisher(kFileServerServiceType, host, {kFileServerVersionText});
}

}  // namespace vantle::app
