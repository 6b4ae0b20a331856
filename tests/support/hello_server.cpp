/*
 * Serves one fixed body over HTTPS on a background thread, with a certificate made afresh for each
 * server, and separately holds a TCP port open without answering on it. The server's constructor
 * works in a fixed order: write the PEM files, load them, register the handlers, bind, and only
 * then start the thread. Because binding comes before the thread, the port is known, or the
 * failure thrown, by the time the constructor ends. The handlers own copies of what they need and
 * share an atomic counter with the object.
 */
#include "tests/support/hello_server.hpp"

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <stdexcept>

namespace vantle::testing {
namespace {

// A throw-away self-signed certificate and its key, as PEM files.
void writeCertificate(const std::string& certificateFile, const std::string& keyFile) {
  EVP_PKEY* key = EVP_EC_gen("P-256");
  X509* certificate = X509_new();
  if (!key || !certificate) throw std::runtime_error("cannot make a key");
  // The field counts from zero, so 2 means X.509 version 3.
  X509_set_version(certificate, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(certificate), 1);
  // Valid from a minute ago until an hour ahead, so a start time rounded to the second cannot lie
  // in the future.
  X509_gmtime_adj(X509_getm_notBefore(certificate), -60);
  X509_gmtime_adj(X509_getm_notAfter(certificate), 3600);
  X509_set_pubkey(certificate, key);
  X509_NAME* name = X509_get_subject_name(certificate);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("vantle-test"), -1, -1, 0);
  // Issuer and subject are the same name, as self-signing requires. It is set before signing
  // because the signature covers it.
  X509_set_issuer_name(certificate, name);
  bool made = X509_sign(certificate, key, EVP_sha256()) > 0;
  FILE* out = std::fopen(certificateFile.c_str(), "w");
  // Once `made` is false the later writes are skipped, yet each opened file is still closed and
  // the one check at the end reports the failure.
  made = made && out && PEM_write_X509(out, certificate) == 1;
  if (out) std::fclose(out);
  out = std::fopen(keyFile.c_str(), "w");
  made = made && out && PEM_write_PrivateKey(out, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
  if (out) std::fclose(out);
  X509_free(certificate);
  EVP_PKEY_free(key);
  if (!made) throw std::runtime_error("cannot write the certificate");
}

}  // namespace

struct HelloServer::Counter {
  std::atomic<int> hellos{0};
};

HelloServer::HelloServer(const std::string& folder, const std::string& address, int port,
                         std::string body, std::chrono::milliseconds trickle)
    : counter_(std::make_shared<Counter>()) {
  const std::string certificate = folder + "/hello-certificate.pem";
  const std::string key = folder + "/hello-key.pem";
  writeCertificate(certificate, key);
  server_ = std::make_unique<httplib::SSLServer>(certificate.c_str(), key.c_str());
  if (!server_->is_valid()) throw std::runtime_error("the HTTPS server cannot start");
  server_->Get("/hello", [counter = counter_, body, trickle](const httplib::Request&,
                                                             httplib::Response& response) {
    // Counted as the request arrives, before any of the body is sent, so a trickled answer counts
    // too.
    ++counter->hellos;
    if (trickle.count() == 0) return response.set_content(body, "application/json");
    // The provider is called again and again with the number of bytes sent so far. For the body
    // "ab", offsets 0 and 1 send 'a' and 'b', and offset 2 onwards sends spaces. It never marks
    // the sink as done, which keeps the answer open.
    response.set_chunked_content_provider("application/json",
                                          [body, trickle](size_t offset, httplib::DataSink& sink) {
                                            std::this_thread::sleep_for(trickle);
                                            char byte = offset < body.size() ? body[offset] : ' ';
                                            return sink.write(&byte, 1);
                                          });
  });
  server_->Post(".*", [body](const httplib::Request&, httplib::Response& response) {
    response.set_content(body, "application/json");
  });
  if (port == 0) {
    port_ = server_->bind_to_any_port(address.c_str());
  } else if (server_->bind_to_port(address.c_str(), port)) {
    port_ = port;
  }
  // A failed bind leaves -1 from the free-port call or the initial 0 from the fixed-port one, so
  // this test covers both.
  if (port_ <= 0) throw std::runtime_error("the HTTPS server cannot bind " + address);
  thread_ = std::thread([this] { server_->listen_after_bind(); });
}

HelloServer::~HelloServer() {
  server_->stop();
  // Waits for listen_after_bind to return, which is why stop() comes first.
  thread_.join();
}

int HelloServer::hellos() const { return counter_->hellos.load(); }

std::string HelloServer::greeting(const std::string& name) {
  // A list of string-keyed pairs becomes a JSON object, and its keys are written in sorted order:
  // "desk" gives {"name":"desk","service":"vantle-file-server","version":1}.
  return nlohmann::json({{"service", "vantle-file-server"}, {"name", name}, {"version", 1}}).dump();
}

SilentListener::SilentListener(const std::string& address, int port) {
  socket_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in where{};
  where.sin_family = AF_INET;
  where.sin_port = htons(static_cast<uint16_t>(port));
  ::inet_pton(AF_INET, address.c_str(), &where.sin_addr);
  // Lets the port be bound again while old connections on it are still in TIME_WAIT.
  int yes = 1;
  ::setsockopt(socket_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  if (socket_ < 0 || ::bind(socket_, reinterpret_cast<sockaddr*>(&where), sizeof where) != 0 ||
      ::listen(socket_, 16) != 0) {
    // No destructor follows a throw from here, so the socket is closed by hand.
    if (socket_ >= 0) ::close(socket_);
    throw std::runtime_error("cannot listen on " + address);
  }
}

SilentListener::~SilentListener() { ::close(socket_); }

}  // namespace vantle::testing
