// Following the file server's settings.
#include "app/file_server_switch.hpp"

#include <iostream>

#include "app/preferences/preferences_file.hpp"
#include "app/preferences/settings_schema.hpp"

namespace vantle::app {

FileServerSwitch::FileServerSwitch(AppContext& app, std::string folder, std::string hostName)
    : app_(app), folder_(std::move(folder)), hostName_(std::move(hostName)) {}

FileServerSwitch::~FileServerSwitch() {
  std::lock_guard hold(lock_);
  server_.reset();
}

void FileServerSwitch::follow() {
  const nlohmann::json preferences = readPreferencesOrDefaults(app_.preferencesFile);
  const bool enabled = settingValue(*findSetting("fileServerEnabled"), preferences).get<bool>();
  const int port =
      static_cast<int>(settingValue(*findSetting("fileServerPort"), preferences).get<int64_t>());
  std::lock_guard hold(lock_);
  if (enabled && server_ && port == port_) return;
  if (!enabled && !server_) return;
  if (server_) {
    server_.reset();
    std::cerr << "vantle-app: file server stopped" << std::endl;
  }
  if (!enabled) return;
  fileserver::FileServerOptions options;
  options.folder = folder_;
  options.hostName = hostName_;
  fileserver::FileServerHandlers handlers;
  handlers.search = [this](const nlohmann::json& body) { return answerPeerSearch(app_, body); };
  handlers.openFile = [this](const std::string& path) {
    return fileserver::openServedFile(app_.store, path);
  };
  auto started = fileserver::FileServer::start(std::move(options), std::move(handlers),
                                               static_cast<uint16_t>(port));
  if (auto* why = std::get_if<std::string>(&started)) {
    std::cerr << "vantle-app: the file server is off: " << *why << std::endl;
    return;
  }
  server_ = std::move(std::get<0>(started));
  port_ = port;
  std::cerr << "vantle-app: file server on port " << server_->port() << ", certificate "
            << server_->fingerprint() << std::endl;
}

link::VantleResponse FileServerSwitch::pairingLink() {
  std::lock_guard hold(lock_);
  if (!server_) {
    return failure(
        "File server is off: turn it on with vantle settings set fileServerEnabled true");
  }
  link::VantleResponse response;
  response.status = server_->pairingLink();
  return response;
}

}  // namespace vantle::app
