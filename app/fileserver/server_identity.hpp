// The file server's identity: an EC P-256 key and a self-signed certificate naming the host,
// made once with OpenSSL and kept in the app's data folder, and the fingerprint by which the
// user's other computers pin it.
//
// The key is written 0600 beside the certificate; both are read back on every start, so the
// fingerprint a paired computer pinned stays the same until the files are deleted. A key or
// certificate that cannot be read (damaged, or not a pair) is refused, never replaced: replacing
// it would silently unpair every computer.
#pragma once

#include <openssl/types.h>

#include <memory>
#include <string>
#include <variant>

namespace vantle::app::fileserver {

struct X509Free {
  void operator()(X509* certificate) const;
};
struct KeyFree {
  void operator()(EVP_PKEY* key) const;
};
using Certificate = std::unique_ptr<X509, X509Free>;
using PrivateKey = std::unique_ptr<EVP_PKEY, KeyFree>;

struct ServerIdentity {
  Certificate certificate;
  PrivateKey key;
  std::string fingerprint;  // SHA-256 of the DER certificate, lowercase hex
};

// The SHA-256 of the certificate's DER form, lowercase hex.
std::string certificateFingerprint(X509* certificate);

// Reads key.pem and certificate.pem from `folder`, or, when neither is there, makes a new key
// and a certificate for `hostName` and writes them (the folder made 0700). Returns the identity,
// or the reason it could not be read or made.
std::variant<ServerIdentity, std::string> loadOrCreateIdentity(const std::string& folder,
                                                               const std::string& hostName);

}  // namespace vantle::app::fileserver
