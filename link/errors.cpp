// The error values that end a command.
#include "link/errors.hpp"

namespace vantle::link {

TransportError TransportError::portNotFound() {
  return TransportError(1, "Cannot connect to Vantle app (is it running?)");
}

TransportError TransportError::sendFailed(int status) {
  return TransportError(status, "Mach port send failed (status " + std::to_string(status) + ")");
}

}  // namespace vantle::link
