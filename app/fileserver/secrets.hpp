// The random texts the file server hands out (pairing tokens, paired computers' secrets) and
// their keeping: 32 random bytes written in unpadded base64url, a SHA-256 of them kept in place
// of the text, and comparisons that take the same time whatever the texts share.
#pragma once

#include <string>
#include <string_view>

namespace vantle::app::fileserver {

// 32 bytes from the system's random source, as 43 characters of base64url without padding.
std::string randomSecret();

// The SHA-256 of the text, lowercase hex.
std::string secretDigest(std::string_view secret);

// Whether two texts are equal, in a time that depends on their lengths only.
bool sameText(std::string_view a, std::string_view b);

}  // namespace vantle::app::fileserver
