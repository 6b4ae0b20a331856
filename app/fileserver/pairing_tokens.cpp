// Pairing tokens.
#include "app/fileserver/pairing_tokens.hpp"

#include <algorithm>

#include "app/fileserver/secrets.hpp"

namespace vantle::app::fileserver {

// Keeps the issued tokens with their expiry times in one list under a mutex, and sweeps out
// expired ones when a token is issued or redeemed. Checking a token changes nothing, so a page can
// be shown for it before it is spent.
std::string PairingTokens::issue(Clock::time_point now) {
  std::string token = randomSecret();
  std::lock_guard hold(lock_);
  std::erase_if(issued_, [&](const Issued& issued) { return issued.expires <= now; });
  issued_.push_back({token, now + kLifetime});
  return token;
}

bool PairingTokens::redeem(const std::string& token, Clock::time_point now) {
  std::lock_guard hold(lock_);
  bool found = false;
  // Every token is compared, so the time says nothing about how near a guess came.
  for (Issued& issued : issued_) {
    if (sameText(issued.token, token) && issued.expires > now && !found) {
      found = true;
      // The earliest possible time marks the token as spent and lets the sweep below remove it;
      // erasing inside the loop would invalidate its iterators.
      issued.expires = Clock::time_point::min();
    }
  }
  std::erase_if(issued_, [&](const Issued& issued) { return issued.expires <= now; });
  return found;
}

bool PairingTokens::isGood(const std::string& token, Clock::time_point now) {
  std::lock_guard hold(lock_);
  bool found = false;
  for (const Issued& issued : issued_) {
    if (sameText(issued.token, token) && issued.expires > now) found = true;
  }
  return found;
}

}  // namespace vantle::app::fileserver
