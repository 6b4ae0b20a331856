// The file server: this computer's index served over HTTPS to the user's other computers and to
// paired browsers, on threads of its own.
//
//   GET    /hello              anyone: {"service": "vantle-file-server", "name", "version": 1}
//   GET    /pair/TOKEN         anyone: the page "Pair this browser with NAME"; spends nothing
//   POST   /pair/TOKEN         anyone with a pairing link's token: {"name"} -> {"name", "secret"};
//                              a form (name=NAME) pairs a browser: its secret as a cookie, and 303
//                              /
//   POST   /pair-request       anyone: {"name"}; the person at this computer is asked to allow it
//   GET    /page.css           anyone: the pages' style sheet (and /favicon.ico: 204, none)
//   GET    /                   paired: the search page (unpaired browsers: how to pair, 401)
//   GET    /page.js            paired: the search page's script
//   POST   /search             paired: the search's fields -> {"results": [...], "status"}
//   GET    /file?path=PATH     paired: an indexed file's bytes (Range, If-Range, ETag)
//   DELETE /pair               paired: forgets the computer (or browser) that asks
//
// A paired computer sends "Authorization: Bearer SECRET", a paired browser the same secret in its
// cookie; anything else but the open endpoints is answered 401 without a look at what was asked,
// and a cookie's request that another site made is answered 403. A request body is at most
// 64 KiB; a connection must send each request within a few seconds of its handshake or of the
// last answer; a paired computer's searches are limited to a rate (429 beyond it) and run one at
// a time, so that they can never take the index's readers from the app's own socket clients.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "app/fileserver/peer_download.hpp"
#include "app/fileserver/served_file.hpp"

namespace vantle::app::fileserver {

struct FileServerOptions {
  // Where the key, the certificate and the paired computers are kept.
  std::string folder;
  // The name the server gives itself in /hello, in pairing and in its certificate.
  std::string hostName;
  // Each open connection has a worker thread of its own; one address may hold only a share of
  // them, so that a client that holds its connections open cannot take them all.
  size_t maxConnections = 32;
  size_t connectionsPerAddress = 8;
  double headerSeconds = 10;
  double searchesPerSecond = 50;
  double searchBurst = 100;
  size_t maxBodyBytes = 64 * 1024;
  // How long sending a file of so many bytes may take: a client that reads slower, or stops
  // reading, is cut off then instead of holding its worker. The time a download waits for.
  double (*downloadSeconds)(uint64_t bytes) = &fileserver::downloadSeconds;
};

struct FileServerHandlers {
  // The answer to a search for a paired computer (the request body, already JSON), or the text
  // that refuses it.
  std::function<std::variant<nlohmann::json, std::string>(const nlohmann::json& body)> search;
  std::function<std::variant<ServedFile, Refusal>(const std::string& path)> openFile;
  // Asks the person at this computer whether the computer named so may pair: true for allowed,
  // false for refused or no answer in time, nothing when nobody can be asked. Blocks until then.
  std::function<std::optional<bool>(const std::string& name)> askToPair;
};

class FileServer {
 public:
  // Listens on every address at `port` (0: any free port) and serves on its own threads; the
  // reason when it cannot.
  static std::variant<std::unique_ptr<FileServer>, std::string> start(FileServerOptions options,
                                                                      FileServerHandlers handlers,
                                                                      uint16_t port);
  // Stops serving and waits for the server's threads.
  ~FileServer();

  uint16_t port() const;
  const std::string& fingerprint() const;
  const std::string& hostName() const;
  // A new pairing link: https://HOST:PORT/pair/TOKEN?fingerprint=HEX.
  std::string pairingLink();
  // The computers and browsers paired with it, and forgetting one (false: none of that name).
  std::vector<std::string> pairedNames() const;
  bool unpair(const std::string& name);

  struct State;

 private:
  explicit FileServer(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace vantle::app::fileserver
