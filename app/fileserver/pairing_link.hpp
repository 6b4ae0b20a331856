// The file server's pairing links, https://HOST:PORT/pair/TOKEN?fingerprint=HEX, read back on the
// computer that pairs, and the secrets that pairing gives it, each in a 0600 file of its own.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vantle::app::fileserver {

struct PairingLink {
  std::string host;
  int port = 0;
  std::string token;
  std::string fingerprint;
};

// The link's parts, or nothing when the text is not such a link: an https link to a plain host
// name with a port, a path of /pair/ and a token of base64url letters, and a fingerprint of 64
// lowercase hex digits.
std::optional<PairingLink> parsePairingLink(std::string_view text);

// The secret of a paired computer, kept in `folder`/NAME (0600). `name` must be a plain host
// name, which is a safe file name. Each returns false, or nothing, on failure.
bool keepSecret(const std::string& folder, const std::string& name, const std::string& secret);
std::optional<std::string> keptSecret(const std::string& folder, const std::string& name);
void forgetSecret(const std::string& folder, const std::string& name);

}  // namespace vantle::app::fileserver
