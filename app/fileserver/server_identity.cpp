// The file server's key and certificate.
#include "app/fileserver/server_identity.hpp"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>

#include <cstring>
#include <filesystem>

#include "platform/atomic_file.hpp"
#include "platform/text_file.hpp"

namespace vantle::app::fileserver {
namespace {

// Ten years: the certificate is pinned, not checked against a clock, and a certificate that ran
// out would only make clients that do check refuse it.
constexpr long kValidSeconds = 10L * 365 * 24 * 3600;

struct BioFree {
  void operator()(BIO* bio) const { BIO_free(bio); }
};
using Bio = std::unique_ptr<BIO, BioFree>;

// Copies by length, because a memory BIO's bytes have no closing NUL. The copy stays valid after
// the BIO is freed.
std::string bioText(BIO* bio) {
  char* data = nullptr;
  long size = BIO_get_mem_data(bio, &data);
  return size > 0 ? std::string(data, static_cast<size_t>(size)) : std::string();
}

// Makes a P-256 key and a certificate signed with that same key, its issuer being its own subject.
// Each failure returns a text instead, and the owners in `identity` free whatever was already
// made.
std::variant<ServerIdentity, std::string> makeIdentity(const std::string& hostName) {
  ServerIdentity identity;
  identity.key.reset(EVP_EC_gen("P-256"));
  if (!identity.key) return std::string("could not make the file server's key");
  identity.certificate.reset(X509_new());
  X509* certificate = identity.certificate.get();
  unsigned char serial[16];
  if (!certificate || RAND_bytes(serial, sizeof serial) != 1) {
    return std::string("could not make the file server's certificate");
  }
  serial[0] &= 0x7f;  // a positive serial number
  BIGNUM* number = BN_bin2bn(serial, sizeof serial, nullptr);
  // Each step runs only if those before it succeeded, so one flag carries the result to the check
  // below. The validity starts an hour back, so a client whose clock is a little behind does not
  // find the certificate not yet valid.
  bool made = number && BN_to_ASN1_INTEGER(number, X509_get_serialNumber(certificate)) &&
              X509_set_version(certificate, X509_VERSION_3) == 1 &&
              X509_gmtime_adj(X509_getm_notBefore(certificate), -3600) &&
              X509_gmtime_adj(X509_getm_notAfter(certificate), kValidSeconds);
  // The certificate holds its own copy of the serial by now. BN_free takes null too, so this line
  // serves the failed case as well.
  BN_free(number);
  X509_NAME* name = X509_get_subject_name(certificate);
  // The signature covers the name, the key, the serial and the dates, so signing must stay the
  // last step: a field changed after it would make the signature wrong. OpenSSL limits a CN to 64
  // characters, and a longer host name ends in the error below.
  made = made &&
         X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                                    reinterpret_cast<const unsigned char*>(hostName.c_str()), -1,
                                    -1, 0) == 1 &&
         X509_set_issuer_name(certificate, name) == 1 &&
         X509_set_pubkey(certificate, identity.key.get()) == 1 &&
         X509_sign(certificate, identity.key.get(), EVP_sha256()) > 0;
  if (!made) return std::string("could not make the file server's certificate");
  identity.fingerprint = certificateFingerprint(certificate);
  return identity;
}

// Loads a stored pair and never writes: a missing, unreadable or mismatched file gives an error
// text, and what is on disk stays as it was.
std::variant<ServerIdentity, std::string> readIdentity(const std::string& keyFile,
                                                       const std::string& certificateFile) {
  auto keyText = platform::readOwnFile(keyFile);
  auto certificateText = platform::readOwnFile(certificateFile);
  if (!keyText || !certificateText) {
    return "could not read the file server's key and certificate in " +
           std::filesystem::path(keyFile).parent_path().string();
  }
  ServerIdentity identity;
  // BIO_new_mem_buf reads from the string in place, without a copy, so keyText must outlive the
  // BIO. The same holds for certificateText.
  Bio keyBio(BIO_new_mem_buf(keyText->data(), static_cast<int>(keyText->size())));
  Bio certificateBio(
      BIO_new_mem_buf(certificateText->data(), static_cast<int>(certificateText->size())));
  if (keyBio) identity.key.reset(PEM_read_bio_PrivateKey(keyBio.get(), nullptr, nullptr, nullptr));
  if (certificateBio) {
    identity.certificate.reset(PEM_read_bio_X509(certificateBio.get(), nullptr, nullptr, nullptr));
  }
  // Two files that each parse may still belong to different pairs; X509_check_private_key compares
  // the certificate's public key with the private key's.
  if (!identity.key || !identity.certificate ||
      X509_check_private_key(identity.certificate.get(), identity.key.get()) != 1) {
    return "the file server's key or certificate in " +
           std::filesystem::path(keyFile).parent_path().string() +
           " is damaged or not a pair; delete both to make new ones (paired computers must pair "
           "again)";
  }
  identity.fingerprint = certificateFingerprint(identity.certificate.get());
  return identity;
}

}  // namespace

void X509Free::operator()(X509* certificate) const { X509_free(certificate); }
void KeyFree::operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }

// The digest is taken over the certificate's DER form, so how the PEM text is laid out does not
// matter. 32 bytes give 64 lowercase digits, a byte of 10 being "0a". A failed digest gives an
// empty text.
std::string certificateFingerprint(X509* certificate) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (X509_digest(certificate, EVP_sha256(), digest, &size) != 1) return "";
  static const char kHex[] = "0123456789abcdef";
  std::string text;
  for (unsigned int i = 0; i < size; ++i) {
    text.push_back(kHex[digest[i] >> 4]);
    text.push_back(kHex[digest[i] & 15]);
  }
  return text;
}

// Reads the pair in `folder` or, when neither file is there, makes and stores one. `hostName`
// counts only when making: a later change of name leaves the stored certificate and its
// fingerprint alone.
std::variant<ServerIdentity, std::string> loadOrCreateIdentity(const std::string& folder,
                                                               const std::string& hostName) {
  const std::string keyFile = folder + "/key.pem";
  const std::string certificateFile = folder + "/certificate.pem";
  std::error_code error;
  bool hasKey = std::filesystem::exists(keyFile, error);
  bool hasCertificate = std::filesystem::exists(certificateFile, error);
  // One file is enough to take this way. Making a new pair over a lone file would replace it and
  // change the fingerprint that paired computers know.
  if (hasKey || hasCertificate) return readIdentity(keyFile, certificateFile);

  auto made = makeIdentity(hostName);
  auto* identity = std::get_if<ServerIdentity>(&made);
  // `made` holds the error text here and is passed on as it is.
  if (!identity) return made;
  Bio keyBio(BIO_new(BIO_s_mem()));
  Bio certificateBio(BIO_new(BIO_s_mem()));
  // The null cipher leaves the key unencrypted in its PEM text, so the file's mode, 0600, is what
  // keeps other users from reading it.
  if (!keyBio || !certificateBio ||
      PEM_write_bio_PrivateKey(keyBio.get(), identity->key.get(), nullptr, nullptr, 0, nullptr,
                               nullptr) != 1 ||
      PEM_write_bio_X509(certificateBio.get(), identity->certificate.get()) != 1) {
    return std::string("could not write the file server's key and certificate");
  }
  // The certificate goes last: a key without it is read as damaged rather than paired with a
  // certificate of another key.
  int failed = platform::writeFileAtomically(keyFile, bioText(keyBio.get()), 0600);
  if (failed == 0) {
    failed = platform::writeFileAtomically(certificateFile, bioText(certificateBio.get()), 0644);
  }
  // `failed` is 0 or the error number of the write that failed, which strerror puts into words.
  // After a failed key write the certificate is not tried.
  if (failed != 0) {
    return "could not write the file server's key and certificate in " + folder + ": " +
           std::strerror(failed);
  }
  // `identity` points into `made`, so this returns the very key and certificate that were written.
  return made;
}

}  // namespace vantle::app::fileserver
