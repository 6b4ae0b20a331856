// Random secrets, their digests and their comparison, with libsodium.
#include "app/fileserver/secrets.hpp"

#include <sodium.h>

#include <stdexcept>

namespace vantle::app::fileserver {

// Makes secrets from random bytes, turns a secret into the hex digest that can stand in for it,
// and compares texts without stopping at the first byte that differs.
std::string randomSecret() {
  if (sodium_init() < 0) throw std::runtime_error("libsodium could not start");
  unsigned char bytes[32];
  randombytes_buf(bytes, sizeof bytes);
  // The length macro counts the closing NUL, 44 for 43 characters, so the array can be returned as
  // a C string.
  char text[sodium_base64_ENCODED_LEN(sizeof bytes, sodium_base64_VARIANT_URLSAFE_NO_PADDING)];
  sodium_bin2base64(text, sizeof text, bytes, sizeof bytes,
                    sodium_base64_VARIANT_URLSAFE_NO_PADDING);
  sodium_memzero(bytes, sizeof bytes);
  return text;
}

std::string secretDigest(std::string_view secret) {
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(secret.data()), secret.size());
  char hex[crypto_hash_sha256_BYTES * 2 + 1];
  sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
  return hex;
}

bool sameText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  // An empty view may hold a null pointer, so two empty texts are settled before sodium_memcmp.
  return a.empty() || sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace vantle::app::fileserver
