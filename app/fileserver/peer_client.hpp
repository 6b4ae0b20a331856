// The client side of the file server protocol: HTTPS to another computer's file server with its
// certificate pinned by fingerprint, so that nothing (least of all a secret) is sent to a server
// whose certificate is not the one paired with. No certificate authority is consulted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace vantle::app::fileserver {

// The port a file server listens on unless its settings say otherwise.
inline constexpr int kDefaultPort = 29056;

// The most of an answer's body that is read, downloads aside. Searches, pairings and removals
// answer in far less; what answers at an address before it is paired with, or a computer that
// misbehaves, must not fill this one's memory.
inline constexpr size_t kMostReplyBytes = size_t{64} << 20;

struct PeerEndpoint {
  std::string host;
  int port = kDefaultPort;
  // The pinned fingerprint; "" takes whatever certificate the server shows (trust on first use),
  // which the reply then names.
  std::string fingerprint;
};

struct PeerReply {
  // The HTTP status, or 0 when no answer came; `failure` then says why in the user's words.
  int status = 0;
  std::string body;
  std::map<std::string, std::string> headers;
  std::string failure;
  // The fingerprint of the certificate the server showed, when the handshake got that far.
  std::string seenFingerprint;

  // The body read as a JSON object; an empty object when it is not one.
  nlohmann::json json() const;
};

class PeerClient {
 public:
  // `secret`, when not empty, is sent as "Authorization: Bearer SECRET".
  PeerClient(PeerEndpoint endpoint, std::string secret, double timeoutSeconds);

  // A reply whose body is longer than kMostReplyBytes is given up on: status 0, with why.
  PeerReply postJson(const std::string& path, const nlohmann::json& body);
  PeerReply remove(const std::string& path);
  // A GET whose body goes to `receive` piece by piece (false stops it); the reply's body stays
  // empty. `headers` are sent with it. `head` sees the status and the answer's headers (looked up
  // by name, any case) before the body, and may stop it too.
  using HeaderLookup = std::function<std::string(const std::string& name)>;
  PeerReply download(const std::string& path, const std::map<std::string, std::string>& headers,
                     const std::function<bool(int status, const HeaderLookup& header)>& head,
                     const std::function<bool(const char* data, size_t size)>& receive);

 private:
  PeerReply withBoundedBody(const char* method, const std::string& path, const std::string& body);

  PeerEndpoint endpoint_;
  std::string secret_;
  double timeoutSeconds_;
};

}  // namespace vantle::app::fileserver
