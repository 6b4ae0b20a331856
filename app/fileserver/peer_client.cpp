// Pinned HTTPS requests to another computer's file server.
#include "app/fileserver/peer_client.hpp"

#include <httplib.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include "app/fileserver/server_identity.hpp"

namespace vantle::app::fileserver {
namespace {

// Sends each request over a client of its own and turns the result, or the failure, into a
// PeerReply. Requests go through exchange, which sets up TLS, timeouts and the secret, then runs a
// function from its caller that does the sending. The pin on its stack is shared with the
// handshake's callback, which records the fingerprint that the reply and the failure text use
// afterwards. Ordinary answers are gathered up to a size limit, while a download's body goes to
// the caller as it arrives.
constexpr double kConnectSeconds = 5;

// Links exchange and checkPin: expected is set before the handshake, and seen stays empty when no
// certificate got as far as the check.
struct Pin {
  std::string expected;
  std::string seen;
};

// Replaces the chain check: the certificate is good when its fingerprint is the pinned one (any,
// when none is pinned). With SSL_VERIFY_PEER a refusal here ends the handshake before a byte of
// the request is sent.
int checkPin(X509_STORE_CTX* store, void* data) {
  auto* pin = static_cast<Pin*>(data);
  X509* certificate = X509_STORE_CTX_get0_cert(store);
  if (!certificate) return 0;
  pin->seen = certificateFingerprint(certificate);
  return pin->expected.empty() || pin->expected == pin->seen ? 1 : 0;
}

std::string transportFailure(const PeerEndpoint& endpoint, const Pin& pin, httplib::Error error) {
  const std::string where = endpoint.host + ":" + std::to_string(endpoint.port);
  // Tested before the error code, because httplib knows a refused pin only as a failed handshake
  // and the message would not name the two fingerprints.
  if (!pin.expected.empty() && !pin.seen.empty() && pin.seen != pin.expected) {
    return "The certificate of " + where + " is not the one it was paired with: expected " +
           pin.expected + ", it shows " + pin.seen +
           ". Nothing was sent. If that computer's file "
           "server was set up again, remove it and add it again; otherwise something else answers "
           "in its place";
  }
  switch (error) {
    case httplib::Error::Connection:
      return "Could not connect to " + where + ": is its file server on?";
    case httplib::Error::Read:
    case httplib::Error::Write:
      return "The connection to " + where + " broke or timed out";
    case httplib::Error::SSLConnection:
    case httplib::Error::SSLServerVerification:
      return "Could not set up HTTPS with " + where;
    default:
      return "The request to " + where + " failed: " + httplib::to_string(error);
  }
}

template <class Send>
PeerReply exchange(const PeerEndpoint& endpoint, const std::string& secret, double seconds,
                   Send send) {
  Pin pin{endpoint.fingerprint, ""};
  httplib::SSLClient client(endpoint.host, endpoint.port);
  // This turns off httplib's own check, which would want a certificate authority. The two calls
  // after it make OpenSSL verify all the same, with checkPin deciding.
  client.enable_server_certificate_verification(false);
  SSL_CTX_set_verify(client.ssl_context(), SSL_VERIFY_PEER, nullptr);
  SSL_CTX_set_cert_verify_callback(client.ssl_context(), checkPin, &pin);
  auto whole = static_cast<time_t>(seconds);
  // The fraction of a second in microseconds: 2.5 seconds gives a whole of 2 and a micro of
  // 500000.
  auto micro = static_cast<time_t>((seconds - static_cast<double>(whole)) * 1e6);
  // A computer that is gone or asleep is given up on soon; one that answers may take its time
  // (a pairing prompt waits for a person).
  if (seconds > kConnectSeconds) {
    client.set_connection_timeout(static_cast<time_t>(kConnectSeconds), 0);
  } else {
    client.set_connection_timeout(whole, micro);
  }
  client.set_read_timeout(whole, micro);
  client.set_write_timeout(whole, micro);
  // The request's header and body go out in separate writes (see the server).
  client.set_tcp_nodelay(true);
  if (!secret.empty()) client.set_bearer_token_auth(secret.c_str());
  httplib::Result result = send(client);
  PeerReply reply;
  // Filled in before the result is tested, so a failed request still tells which certificate was
  // shown.
  reply.seenFingerprint = pin.seen;
  if (!result) {
    reply.failure = transportFailure(endpoint, pin, result.error());
    return reply;
  }
  reply.status = result->status;
  reply.body = std::move(result->body);
  // Of a header repeated under the same spelling one value stays, and this map's lookup minds
  // case, unlike httplib's.
  for (const auto& [name, value] : result->headers) reply.headers[name] = value;
  return reply;
}

}  // namespace

nlohmann::json PeerReply::json() const {
  auto parsed = nlohmann::json::parse(body, nullptr, false);
  return parsed.is_object() ? parsed : nlohmann::json::object();
}

PeerClient::PeerClient(PeerEndpoint endpoint, std::string secret, double timeoutSeconds)
    : endpoint_(std::move(endpoint)), secret_(std::move(secret)), timeoutSeconds_(timeoutSeconds) {}

PeerReply PeerClient::postJson(const std::string& path, const nlohmann::json& body) {
  return withBoundedBody("POST", path, body.dump());
}

PeerReply PeerClient::remove(const std::string& path) {
  return withBoundedBody("DELETE", path, "");
}

PeerReply PeerClient::withBoundedBody(const char* method, const std::string& path,
                                      const std::string& body) {
  std::string received;
  bool tooLong = false;
  PeerReply reply = exchange(endpoint_, secret_, timeoutSeconds_, [&](httplib::SSLClient& client) {
    httplib::Request request;
    request.method = method;
    request.path = path;
    if (!body.empty()) {
      request.body = body;
      request.set_header("Content-Type", "application/json");
    }
    request.content_receiver = [&](const char* data, size_t size, uint64_t, uint64_t) {
      // Tested before appending, so the buffer never passes the limit; a body of exactly
      // kMostReplyBytes is still accepted.
      if (received.size() + size > kMostReplyBytes) {
        tooLong = true;
        return false;
      }
      received.append(data, size);
      return true;
    };
    return client.send(request);
  });
  // Stopping the receiver makes httplib report a failed request, so exchange has already written a
  // general failure, which is replaced here by the real reason. The shift turns the limit of 64 <<
  // 20 bytes back into 64 for the text.
  if (tooLong) {
    reply.status = 0;
    reply.failure = endpoint_.host + ":" + std::to_string(endpoint_.port) +
                    " answered with more than " + std::to_string(kMostReplyBytes >> 20) +
                    " MiB, which no answer of a file server comes near; the rest was not read";
  } else if (reply.status != 0) {
    // The receiver took the body, so the one exchange copied is empty and the gathered text goes
    // in its place. After a transport failure the partial text is dropped.
    reply.body = std::move(received);
  }
  return reply;
}

PeerReply PeerClient::download(
    const std::string& path, const std::map<std::string, std::string>& headers,
    const std::function<bool(int status, const HeaderLookup& header)>& head,
    const std::function<bool(const char* data, size_t size)>& receive) {
  httplib::Headers sent(headers.begin(), headers.end());
  return exchange(endpoint_, secret_, timeoutSeconds_, [&](httplib::SSLClient& client) {
    // When head or receive returns false, httplib reports a failed request and the reply has
    // status 0, so the caller must remember that it was the one who stopped.
    return client.Get(
        path.c_str(), sent,
        [&](const httplib::Response& response) {
          // The lookup refers to this response and must not be kept after head returns; a header
          // that is absent reads as an empty string.
          return head(response.status, [&response](const std::string& name) {
            return response.get_header_value(name);
          });
        },
        [&](const char* data, size_t size) { return receive(data, size); });
  });
}

}  // namespace vantle::app::fileserver
