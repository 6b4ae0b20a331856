// The way to a paired computer's file server.
#include "app/answers/paired_access.hpp"

#include "app/fileserver/pairing_link.hpp"

namespace vantle::app {

// The secret is looked up by the computer's name, while the fingerprint comes from its own record.
// Both are tested before the return, which dereferences both; a missing port is no failure and
// becomes the default one.
std::variant<PairedAccess, link::VantleResponse> pairedAccess(const AppContext& app,
                                                              const OtherComputer& computer) {
  auto secret = fileserver::keptSecret(app.peerSecretsFolder, computer.name);
  if (!secret || !computer.fingerprint) {
    return failure(computer.name +
                   " is not paired with this computer: remove it and add it again with a pairing "
                   "link from its File server settings");
  }
  return PairedAccess{
      {computer.address, computer.port.value_or(fileserver::kDefaultPort), *computer.fingerprint},
      *secret};
}

}  // namespace vantle::app
