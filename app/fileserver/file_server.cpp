// The file server over cpp-httplib.
#include "app/fileserver/file_server.hpp"

#include <httplib.h>
#include <openssl/ssl.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "app/fileserver/browser_session.hpp"
#include "app/fileserver/connection_pool.hpp"
#include "app/fileserver/paired_computers.hpp"
#include "app/fileserver/pairing_tokens.hpp"
#include "app/fileserver/request_limits.hpp"
#include "app/fileserver/server_identity.hpp"
#include "app/fileserver/web_page.hpp"
#include "platform/atomic_file.hpp"

namespace vantle::app::fileserver {

using nlohmann::json;

namespace {
// What a request's header (and the handshake before the first) may take beyond its body.
constexpr size_t kHeaderBytes = 64 * 1024;
}  // namespace

struct FileServer::State {
  FileServerOptions options;
  FileServerHandlers handlers;
  ServerIdentity identity;
  PairedComputers paired;
  PairingTokens tokens;
  RateLimit rate;
  ConnectionGuard guard;
  // The paired computers' searches take turns: the socket's clients then share the index's
  // readers with one of them at most.
  std::mutex searchTurn;
  // Whether a pairing prompt is on the screen: only one at a time.
  std::atomic<bool> asking{false};
  std::unique_ptr<httplib::SSLServer> server;
  std::thread listener;
  int port = 0;

  State(FileServerOptions given, FileServerHandlers served, ServerIdentity made)
      : options(std::move(given)),
        handlers(std::move(served)),
        identity(std::move(made)),
        paired(options.folder + "/paired.json"),
        rate(options.searchesPerSecond, options.searchBurst),
        guard(options.maxConnections, options.connectionsPerAddress, options.headerSeconds,
              options.maxBodyBytes + kHeaderBytes) {}
};

namespace {

constexpr const char* kJson = "application/json";
constexpr const char* kHtml = "text/html; charset=utf-8";
// A file is sent in pieces of this size, each read with pread at its offset.
constexpr size_t kPieceBytes = 256 * 1024;

void answerJson(httplib::Response& response, int status, const json& body) {
  response.status = status;
  response.set_content(body.dump(-1, ' ', false, json::error_handler_t::replace), kJson);
}

void refuse(httplib::Response& response, int status, const std::string& why) {
  answerJson(response, status, {{"error", why}});
}

// The secret of "Authorization: Bearer SECRET", or "".
std::string bearerSecret(const httplib::Request& request) {
  const std::string value = request.get_header_value("Authorization");
  constexpr std::string_view kBearer = "Bearer ";
  return value.starts_with(kBearer) ? value.substr(kBearer.size()) : std::string();
}

// The secret a request carries: a computer's Bearer, else a browser's cookie.
struct Credential {
  std::string secret;
  bool fromCookie = false;
};

Credential credentialOf(const httplib::Request& request) {
  std::string bearer = bearerSecret(request);
  if (!bearer.empty()) return {std::move(bearer), false};
  return {cookieSecret(request.get_header_value("Cookie")), true};
}

RequestSite siteOf(const httplib::Request& request) {
  return {request.method, request.get_header_value("Host"), request.get_header_value("Origin"),
          request.get_header_value("Sec-Fetch-Site")};
}

// Open: what a computer asks before it is paired, a pairing link's page (opening it spends
// nothing), the style sheet that page and the how-to-pair page use, and the icon browsers ask for.
bool isOpenEndpoint(const httplib::Request& request) {
  if (request.path == "/hello" || request.path == "/page.css" || request.path == "/favicon.ico") {
    return request.method == "GET";
  }
  if (request.method == "GET" && request.path.starts_with("/pair/")) return true;
  return request.method == "POST" &&
         (request.path.starts_with("/pair/") || request.path == "/pair-request");
}

// A name another computer gives itself: printable ASCII, not empty, at most 253 characters. It
// is stored and shown, never resolved or run.
bool isAcceptableName(const std::string& name) {
  if (name.empty() || name.size() > 253) return false;
  return std::all_of(name.begin(), name.end(), [](char c) { return c > 0x20 && c < 0x7f; });
}

std::optional<json> jsonBody(const httplib::Request& request) {
  json body = json::parse(request.body, nullptr, false);
  if (body.is_discarded() || !body.is_object()) return std::nullopt;
  return body;
}

void answerPage(httplib::Response& response, int status, const std::string& html) {
  response.status = status;
  for (const auto& [name, value] : pageHeaders()) response.set_header(name, value);
  // The pages differ between a paired browser and another, and the pairing pages name tokens.
  response.set_header("Cache-Control", "no-store");
  response.set_content(html, kHtml);
}

// The script and the style sheet change only with the program: kept, but asked again each time.
void answerAsset(httplib::Response& response, std::string_view text, const char* type) {
  for (const auto& [name, value] : pageHeaders()) response.set_header(name, value);
  response.set_header("Cache-Control", "no-cache");
  response.set_content(std::string(text), type);
}

// The handlers that may answer slowly (a download, a search waiting its turn, a pairing prompt)
// tell the guard that the request was read whole, body too: from then on the answer has no
// deadline of the guard's but a download's own, for its size.
void serveFile(FileServer::State& state, const httplib::Request& request,
               httplib::Response& response) {
  if (!request.has_param("path")) return refuse(response, 400, "give the file's path as ?path=");
  auto opened = state.handlers.openFile(request.get_param_value("path"));
  if (auto* refusal = std::get_if<Refusal>(&opened)) {
    if (*refusal == Refusal::badPath) {
      return refuse(response, 400, "the path must be absolute, with no . or .. in it");
    }
    return refuse(response, 404, "no such file in this computer's index");
  }
  auto file = std::make_shared<ServedFile>(std::move(std::get<ServedFile>(opened)));
  state.guard.requestStarted(request.ssl, state.options.downloadSeconds(file->size));
  // A range of another version of the file would splice two versions together: a client whose
  // copy is not of this one gets the whole file. httplib reads the ranges into the request it
  // owns and then hands it here as const; clearing them is how a handler declines them.
  if (request.has_header("If-Range") && request.get_header_value("If-Range") != file->etag) {
    const_cast<httplib::Request&>(request).ranges.clear();
  }
  response.set_header("ETag", file->etag);
  response.set_header("Accept-Ranges", "bytes");
  response.set_header("Content-Disposition",
                      attachmentDisposition(request.get_param_value("path")));
  response.set_content_provider(file->size, "application/octet-stream",
                                [file](size_t offset, size_t length, httplib::DataSink& sink) {
                                  std::vector<char> piece(std::min(length, kPieceBytes));
                                  ssize_t got = ::pread(file->fd.get(), piece.data(), piece.size(),
                                                        static_cast<off_t>(offset));
                                  // A file cut shorter meanwhile ends the answer early; the client
                                  // checks the size.
                                  if (got <= 0) return false;
                                  return sink.write(piece.data(), static_cast<size_t>(got));
                                });
}

void serveSearch(FileServer::State& state, const httplib::Request& request,
                 httplib::Response& response, const std::string& computer) {
  state.guard.requestStarted(request.ssl);
  if (computer.empty()) return refuse(response, 401, "this computer is no longer paired");
  auto body = jsonBody(request);
  if (!body) return refuse(response, 400, "the search must be a JSON object");
  if (!state.rate.take(computer)) {
    response.set_header("Retry-After", "1");
    return refuse(response, 429, "too many searches; try again in a moment");
  }
  std::lock_guard turn(state.searchTurn);
  auto answer = state.handlers.search(*body);
  if (auto* why = std::get_if<std::string>(&answer)) return refuse(response, 400, *why);
  answerJson(response, 200, std::get<json>(answer));
}

// The name of a pairing request's body, or "" after answering 400.
std::string pairingName(const httplib::Request& request, httplib::Response& response) {
  auto body = jsonBody(request);
  if (!body || !body->contains("name") || !(*body)["name"].is_string() ||
      !isAcceptableName((*body)["name"].get<std::string>())) {
    refuse(response, 400, "pairing needs {\"name\": this computer's name}");
    return "";
  }
  return (*body)["name"].get<std::string>();
}

void answerPaired(FileServer::State& state, const std::string& name, httplib::Response& response) {
  auto secret = state.paired.pair(name);
  if (!secret) return refuse(response, 500, "could not save the pairing on this computer");
  answerJson(response, 200, {{"name", state.options.hostName}, {"secret", *secret}});
}

std::string tokenOf(const httplib::Request& request) {
  return request.path.substr(std::string_view("/pair/").size());
}

constexpr const char* kSpentLink =
    "this pairing link was used already, has expired, or is not one of this computer's: make a "
    "new one";

// A pairing link opened in a browser: a page with the form that pairs it. Opening the link
// spends nothing, so a preview of it cannot use it up.
void servePairingPage(FileServer::State& state, const httplib::Request& request,
                      httplib::Response& response) {
  const std::string token = tokenOf(request);
  if (!state.tokens.isGood(token)) {
    return answerPage(response, 403, messagePage("This pairing link cannot be used", kSpentLink));
  }
  answerPage(
      response, 200,
      pairingPage(state.options.hostName, token, suggestedBrowserName(state.paired.names())));
}

// The pairing page's form: pairs the browser under the name given, gives it its secret as a
// cookie and sends it to the search page.
void serveBrowserPairing(FileServer::State& state, const httplib::Request& request,
                         httplib::Response& response) {
  if (!isOwnSiteRequest(siteOf(request))) {
    return answerPage(response, 403,
                      messagePage("Not paired", "The pairing form was sent from another site."));
  }
  auto name = formField(request.body, "name");
  if (!name || !isAcceptableName(*name)) {
    return answerPage(response, 400,
                      messagePage("Pick another name",
                                  "The name must be 1 to 253 letters, digits or punctuation, "
                                  "without spaces. Go back and change it: the link is still "
                                  "good."));
  }
  if (!state.tokens.redeem(tokenOf(request))) {
    return answerPage(response, 403, messagePage("This pairing link cannot be used", kSpentLink));
  }
  auto secret = state.paired.pair(*name);
  if (!secret) {
    return answerPage(response, 500,
                      messagePage("Not paired", "The pairing could not be saved on " +
                                                    state.options.hostName + "."));
  }
  response.set_header("Set-Cookie", browserCookie(*secret));
  response.set_redirect("/", 303);
}

void servePairing(FileServer::State& state, const httplib::Request& request,
                  httplib::Response& response) {
  state.guard.requestStarted(request.ssl);
  if (isFormBody(request.get_header_value("Content-Type"))) {
    return serveBrowserPairing(state, request, response);
  }
  const std::string token = tokenOf(request);
  const std::string name = pairingName(request, response);
  if (name.empty()) return;
  if (!state.tokens.redeem(token)) return refuse(response, 403, kSpentLink);
  answerPaired(state, name, response);
}

void servePairingRequest(FileServer::State& state, const httplib::Request& request,
                         httplib::Response& response) {
  state.guard.requestStarted(request.ssl);
  const std::string name = pairingName(request, response);
  if (name.empty()) return;
  if (!state.handlers.askToPair) return refuse(response, 403, "nobody can be asked here");
  if (state.asking.exchange(true)) {
    return refuse(response, 409, "another computer is asking to pair; try again in a minute");
  }
  struct Done {
    std::atomic<bool>& asking;
    ~Done() { asking = false; }
  } done{state.asking};
  std::optional<bool> allowed = state.handlers.askToPair(name);
  if (!allowed) {
    return refuse(response, 403,
                  "nobody at " + state.options.hostName +
                      " could be asked (no desktop): pair with a link instead");
  }
  if (!*allowed) {
    return refuse(response, 403,
                  "the person at " + state.options.hostName +
                      " did not allow it, or did not answer within a minute");
  }
  answerPaired(state, name, response);
}

// The asking computer's name. The gate let the request in, but the computer may have unpaired
// since, on another connection: then the name is "", which no paired computer has.
std::string pairedName(FileServer::State& state, const httplib::Request& request) {
  return state.paired.whoHolds(credentialOf(request).secret).value_or("");
}

// The gate in front of every endpoint that is not open: a secret the server knows, and for a
// browser's cookie a request that its own page made. Whatever was asked, a request without a
// known secret learns nothing but how to pair.
std::optional<httplib::Server::HandlerResponse> refusedAtTheGate(FileServer::State& state,
                                                                 const httplib::Request& request,
                                                                 httplib::Response& response) {
  const Credential credential = credentialOf(request);
  if (!state.paired.whoHolds(credential.secret)) {
    response.set_header("WWW-Authenticate", "Bearer");
    if (request.method == "GET" && request.path == "/") {
      // A browser that was forgotten drops the secret it still holds.
      if (credential.fromCookie && !credential.secret.empty()) {
        response.set_header("Set-Cookie", clearedBrowserCookie());
      }
      answerPage(response, 401, howToPairPage(state.options.hostName));
    } else {
      refuse(response, 401, "this computer is not paired with " + state.options.hostName);
    }
    return httplib::Server::HandlerResponse::Handled;
  }
  if (credential.fromCookie && !isOwnSiteRequest(siteOf(request))) {
    refuse(response, 403, "refused: the request came from another site");
    return httplib::Server::HandlerResponse::Handled;
  }
  return std::nullopt;
}

void route(FileServer::State& state) {
  httplib::SSLServer& server = *state.server;
  // This runs before httplib reads a body, which is still due by the guard's deadline.
  server.set_pre_routing_handler(
      [&state](const httplib::Request& request, httplib::Response& response) {
        if (isOpenEndpoint(request)) return httplib::Server::HandlerResponse::Unhandled;
        return refusedAtTheGate(state, request, response)
            .value_or(httplib::Server::HandlerResponse::Unhandled);
      });
  server.set_logger([&state](const httplib::Request& request, const httplib::Response&) {
    state.guard.answered(request.ssl);
  });
  server.Get("/hello", [&state](const httplib::Request&, httplib::Response& response) {
    answerJson(
        response, 200,
        {{"service", "vantle-file-server"}, {"name", state.options.hostName}, {"version", 1}});
  });
  server.Post(R"(/pair/[A-Za-z0-9_-]{1,64})",
              [&state](const httplib::Request& request, httplib::Response& response) {
                servePairing(state, request, response);
              });
  server.Get(R"(/pair/[A-Za-z0-9_-]{1,64})",
             [&state](const httplib::Request& request, httplib::Response& response) {
               servePairingPage(state, request, response);
             });
  server.Get("/", [](const httplib::Request&, httplib::Response& response) {
    answerPage(response, 200, std::string(kSearchPage));
  });
  server.Get("/page.js", [](const httplib::Request&, httplib::Response& response) {
    answerAsset(response, kPageScript, "text/javascript; charset=utf-8");
  });
  server.Get("/page.css", [](const httplib::Request&, httplib::Response& response) {
    answerAsset(response, kPageStyle, "text/css; charset=utf-8");
  });
  // Browsers ask for an icon on their own; there is none, and saying so quietly keeps a 404 out
  // of their consoles.
  server.Get("/favicon.ico",
             [](const httplib::Request&, httplib::Response& response) { response.status = 204; });
  server.Post("/pair-request",
              [&state](const httplib::Request& request, httplib::Response& response) {
                servePairingRequest(state, request, response);
              });
  server.Post("/search", [&state](const httplib::Request& request, httplib::Response& response) {
    serveSearch(state, request, response, pairedName(state, request));
  });
  server.Get("/file", [&state](const httplib::Request& request, httplib::Response& response) {
    serveFile(state, request, response);
  });
  server.Delete("/pair", [&state](const httplib::Request& request, httplib::Response& response) {
    state.paired.forget(pairedName(state, request));
    if (credentialOf(request).fromCookie) response.set_header("Set-Cookie", clearedBrowserCookie());
    answerJson(response, 200, json::object());
  });
}

}  // namespace

std::variant<std::unique_ptr<FileServer>, std::string> FileServer::start(
    FileServerOptions options, FileServerHandlers handlers, uint16_t port) {
  if (int error = platform::makeFolders(options.folder, 0700); error != 0) {
    return "could not make " + options.folder + ": " + std::strerror(error);
  }
  auto identity = loadOrCreateIdentity(options.folder, options.hostName);
  if (auto* why = std::get_if<std::string>(&identity)) return *why;
  auto state = std::make_unique<State>(std::move(options), std::move(handlers),
                                       std::move(std::get<ServerIdentity>(identity)));
  State& s = *state;
  s.server = std::make_unique<httplib::SSLServer>([&s](SSL_CTX& context) {
    SSL_CTX_set_min_proto_version(&context, TLS1_2_VERSION);
    // No client resumes a session (each request is a connection of its own with the pin checked
    // in full), and the tickets TLS 1.3 sends after the handshake cost the client a wait each:
    // httplib reads the answer, finds a ticket and no data, and sleeps a millisecond.
    SSL_CTX_set_num_tickets(&context, 0);
    if (SSL_CTX_use_certificate(&context, s.identity.certificate.get()) != 1 ||
        SSL_CTX_use_PrivateKey(&context, s.identity.key.get()) != 1) {
      return false;
    }
    s.guard.watch(&context);
    return true;
  });
  if (!s.server->is_valid()) return std::string("could not set up the file server's TLS");
  const size_t workers = s.options.maxConnections;
  s.server->new_task_queue = [workers] { return new ConnectionPool(workers); };
  // An answer's header and body go out in separate writes; Nagle's algorithm would hold the
  // body back until the client's delayed acknowledgement of the header.
  s.server->set_tcp_nodelay(true);
  s.server->set_payload_max_length(s.options.maxBodyBytes);
  s.server->set_read_timeout(5, 0);
  s.server->set_write_timeout(30, 0);
  s.server->set_keep_alive_timeout(5);
  route(s);
  if (port == 0) {
    s.port = s.server->bind_to_any_port("0.0.0.0");
  } else {
    s.port = s.server->bind_to_port("0.0.0.0", port) ? port : -1;
  }
  if (s.port <= 0) {
    return "could not listen on port " + std::to_string(port) + ": " + std::strerror(errno);
  }
  s.listener = std::thread([&s] { s.server->listen_after_bind(); });
  // A stop that came before the loop runs would be lost, and the join would wait for ever.
  for (int i = 0; i < 5000 && !s.server->is_running(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return std::unique_ptr<FileServer>(new FileServer(std::move(state)));
}

FileServer::FileServer(std::unique_ptr<State> state) : state_(std::move(state)) {}

FileServer::~FileServer() {
  state_->server->stop();
  state_->guard.shutAll();
  if (state_->listener.joinable()) state_->listener.join();
}

uint16_t FileServer::port() const { return static_cast<uint16_t>(state_->port); }
const std::string& FileServer::fingerprint() const { return state_->identity.fingerprint; }
const std::string& FileServer::hostName() const { return state_->options.hostName; }

std::string FileServer::pairingLink() {
  return "https://" + state_->options.hostName + ":" + std::to_string(state_->port) + "/pair/" +
         state_->tokens.issue() + "?fingerprint=" + state_->identity.fingerprint;
}

std::vector<std::string> FileServer::pairedNames() const { return state_->paired.names(); }
bool FileServer::unpair(const std::string& name) { return state_->paired.forget(name); }

}  // namespace vantle::app::fileserver
