// Following the file server's settings.
#include "app/file_server_switch.hpp"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>

#include "app/drives/file_server_service.hpp"
#include "app/fileserver/paired_computers.hpp"
#include "app/preferences/agent_switch.hpp"
#include "app/preferences/preferences_file.hpp"
#include "app/preferences/settings_schema.hpp"
#include "platform/quiet_process.hpp"

namespace vantle::app {
namespace {

// How long the person at the desktop has to answer a pairing prompt.
constexpr double kPromptSeconds = 60;

// The server checks the name before it asks: printable ASCII without spaces, at most 253
// characters, so it cannot add lines to the question.
std::string pairingQuestion(const std::string& name) {
  return "The computer \"" + name +
         "\" asks to pair with this one's file server. Once paired it can search this computer's "
         "index and download the files in it. Allow it?";
}

// The dialog programs as the user's PATH finds them, where it does: the desktop's own come first
// there as they do for the user, and a test can put its own answer in front.
std::vector<std::vector<std::string>> dialogsOnPath(std::vector<std::vector<std::string>> dialogs) {
  const char* path = std::getenv("PATH");
  if (!path) return dialogs;
  for (std::vector<std::string>& dialog : dialogs) {
    // Just the file name is looked up: "/usr/bin/ask" with PATH "/home/me/bin:/usr/bin" is tried
    // as /home/me/bin/ask first. If no folder has it, the command keeps the path it came with.
    std::string program = std::filesystem::path(dialog[0]).filename();
    std::string_view folders(path);
    while (!folders.empty()) {
      size_t colon = folders.find(':');
      std::string folder(folders.substr(0, colon));
      // The last folder has no colon after it, so the view is emptied there to end the loop.
      folders = colon == std::string_view::npos ? std::string_view() : folders.substr(colon + 1);
      // An empty or relative PATH entry depends on the working directory, so it is skipped.
      if (folder.empty() || folder.front() != '/') continue;
      if (::access((folder + "/" + program).c_str(), X_OK) == 0) {
        dialog[0] = folder + "/" + program;
        break;
      }
    }
  }
  return dialogs;
}

// Runs a dialog, killed when nobody answered in time (which is no answer, so not a yes).
std::optional<int> runDialog(const std::vector<std::string>& argv) {
  auto run = platform::outputWithin(argv, kPromptSeconds);
  if (!run) return std::nullopt;
  // The kill is checked first, so a dialog that ran out of time reports 124 whatever exit status
  // it left.
  return run->killed ? 124 : run->exitStatus;
}

}  // namespace

FileServerSwitch::FileServerSwitch(AppContext& app, std::string folder, std::string hostName)
    : app_(app), folder_(std::move(folder)), hostName_(std::move(hostName)) {}

FileServerSwitch::~FileServerSwitch() {
  std::lock_guard hold(lock_);
  // The offer on the network goes before the server it points to. Resetting the server joins its
  // listener thread, and its handlers use this object and app_, so both must still exist here.
  publisher_.reset();
  server_.reset();
}

void FileServerSwitch::follow() {
  const nlohmann::json preferences = readPreferencesOrDefaults(app_.preferencesFile);
  const bool enabled = settingValue(*findSetting("fileServerEnabled"), preferences).get<bool>();
  const int port =
      static_cast<int>(settingValue(*findSetting("fileServerPort"), preferences).get<int64_t>());
  std::lock_guard hold(lock_);
  // port_ holds the setting, not the port in use. With a setting of 0 the system might pick 41234;
  // comparing that with 0 would restart the server on every call.
  if (enabled && server_ && port == port_) return;
  if (!enabled && !server_) return;
  if (server_) {
    publisher_.reset();
    server_.reset();
    std::cerr << "vantle-app: file server stopped" << std::endl;
  }
  if (!enabled) return;
  fileserver::FileServerOptions options;
  options.folder = folder_;
  options.hostName = hostName_;
  fileserver::FileServerHandlers handlers;
  // These handlers run on the server's worker threads and must not take lock_: a reset above holds
  // it while it waits for those threads to finish.
  handlers.search = [this](const nlohmann::json& body) { return answerPeerSearch(app_, body); };
  handlers.openFile = [this](const std::string& path) {
    return fileserver::openServedFile(app_.store, path);
  };
  handlers.askToPair = [](const std::string& name) {
    return askAtDesktop(dialogsOnPath(dialogCommands(pairingQuestion(name))), runDialog);
  };
  auto started = fileserver::FileServer::start(std::move(options), std::move(handlers),
                                               static_cast<uint16_t>(port));
  // server_ is still null here, so the next call tries again even if the settings are the same.
  if (auto* why = std::get_if<std::string>(&started)) {
    std::cerr << "vantle-app: the file server is off: " << *why << std::endl;
    return;
  }
  server_ = std::move(std::get<0>(started));
  port_ = port;
  publisher_.emplace(fileServerPublisher(hostName_));
  // The port comes from the server, since the setting may be 0. If this fails, the server keeps
  // running without being offered.
  if (!publisher_->start(server_->port())) {
    std::cerr << "vantle-app: the file server is not offered on the local network: "
              << publisher_->problem() << std::endl;
  }
  std::cerr << "vantle-app: file server on port " << server_->port() << ", certificate "
            << server_->fingerprint() << std::endl;
}

std::string FileServerSwitch::publishedName() {
  std::lock_guard hold(lock_);
  return publisher_ ? publisher_->publishedName() : std::string();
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

link::VantleResponse FileServerSwitch::pairedList() {
  std::lock_guard hold(lock_);
  // A running server has its own PairedComputers on the same file, so it is asked first. lock_
  // keeps follow() from starting or stopping it in between.
  std::vector<std::string> names =
      server_ ? server_->pairedNames() : fileserver::PairedComputers(pairedFile()).names();
  link::VantleResponse response;
  if (names.empty()) {
    response.status = "Nothing is paired with this computer's file server";
    return response;
  }
  std::string lines = "Paired with this computer's file server:";
  for (const std::string& name : names) lines += "\n  " + name;
  response.status = lines;
  return response;
}

link::VantleResponse FileServerSwitch::unpair(const std::string& name) {
  std::lock_guard hold(lock_);
  // Going through the running server makes its gate refuse that computer's next request.
  bool forgotten =
      server_ ? server_->unpair(name) : fileserver::PairedComputers(pairedFile()).forget(name);
  if (!forgotten) return failure("\"" + name + "\" is not paired with this computer's file server");
  link::VantleResponse response;
  response.status = "Unpaired \"" + name + "\": it must pair again to search this computer";
  return response;
}

// This must stay the path the server builds from its folder option, or the list would differ
// between on and off.
std::string FileServerSwitch::pairedFile() const { return folder_ + "/paired.json"; }

}  // namespace vantle::app
