// The file server as the settings have it: on or off (fileServerEnabled) and on which port
// (fileServerPort), read at start and again whenever a setting changes. Safe to use from the
// request threads and the main loop.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "app/answers/answers.hpp"
#include "app/fileserver/file_server.hpp"
#include "platform/service_discovery.hpp"

namespace vantle::app {

class FileServerSwitch {
 public:
  // `folder` keeps the server's key, certificate and paired computers; `hostName` is the name it
  // gives itself.
  FileServerSwitch(AppContext& app, std::string folder, std::string hostName);
  ~FileServerSwitch();

  // Starts, stops or moves the server as the preferences now say. What went wrong, if anything,
  // is said on standard error; the app keeps running either way.
  void follow();

  // The name the server is offered under on the local network, "" while it is not.
  std::string publishedName();

  // A new pairing link as the answer's status, or the failure that says the server is off.
  link::VantleResponse pairingLink();

  // The computers and browsers paired with the server, one name a line as the status; and
  // forgetting one, which must then pair again. Both work with the server off too.
  link::VantleResponse pairedList();
  link::VantleResponse unpair(const std::string& name);

 private:
  std::string pairedFile() const;

  AppContext& app_;
  std::string folder_;
  std::string hostName_;
  std::mutex lock_;
  std::unique_ptr<fileserver::FileServer> server_;
  // Offers the server on the local network while it runs.
  std::optional<platform::ServicePublisher> publisher_;
  int port_ = 0;
};

}  // namespace vantle::app
