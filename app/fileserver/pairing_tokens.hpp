// The one-time tokens of pairing links: random, good for ten minutes, compared in constant time
// and forgotten once used. Safe to use from several threads.
#pragma once

#include <chrono>
#include <mutex>
#include <string>
#include <vector>

namespace vantle::app::fileserver {

class PairingTokens {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::minutes kLifetime{10};

  // A new token, good until kLifetime from `now`.
  std::string issue(Clock::time_point now = Clock::now());
  // Whether the token is one issued and neither used nor expired; it is forgotten either way.
  bool redeem(const std::string& token, Clock::time_point now = Clock::now());
  // Whether the token would be redeemed now; it stays as it is.
  bool isGood(const std::string& token, Clock::time_point now = Clock::now());

 private:
  struct Issued {
    std::string token;
    Clock::time_point expires;
  };
  std::mutex lock_;
  std::vector<Issued> issued_;
};

}  // namespace vantle::app::fileserver
