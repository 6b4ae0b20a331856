// What asking a paired computer takes: where its file server is, with the certificate it was
// paired with pinned, and the secret this computer holds for it.
#pragma once

#include <string>
#include <variant>

#include "app/answers/answers.hpp"
#include "app/drives/other_macs.hpp"
#include "app/fileserver/peer_client.hpp"

namespace vantle::app {

struct PairedAccess {
  fileserver::PeerEndpoint endpoint;
  std::string secret;
};

// The access to `computer`, or the failure that tells the user how to pair it.
std::variant<PairedAccess, link::VantleResponse> pairedAccess(const AppContext& app,
                                                              const OtherComputer& computer);

}  // namespace vantle::app
