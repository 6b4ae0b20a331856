// The serving side of a local port: the listening Unix socket behind localPortPath().
//
// Only one process may serve a port. Opening one checks what is already at the socket path: a
// socket somebody still answers on belongs to a running owner and is left alone; a socket nobody
// answers on was left behind by a crash and is replaced; anything that is not a socket is never
// touched. A lock file beside the socket (PATH.lock) makes that check and the bind one step, so
// two processes starting at once cannot both decide the old socket is stale and delete each
// other's.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/unique_fd.hpp"

namespace vantle::platform {

struct PortListenResult;

class PortListener {
 public:
  // Binds and listens on localPortPath(portName): the folder XDG_RUNTIME_DIR names (it must
  // exist), or else the private fallback folder, made with mode 0700 when missing. The socket is
  // non-blocking and close-on-exec, its file mode 0600.
  static PortListenResult open(std::string_view portName);

  PortListener(PortListener&& other) noexcept;
  PortListener& operator=(PortListener&&) = delete;
  PortListener(const PortListener&) = delete;
  PortListener& operator=(const PortListener&) = delete;
  // Removes the socket file, but only while it is still the very file this listener bound: a
  // successor that replaced it after we stopped answering keeps its own.
  ~PortListener();

  const std::string& path() const { return path_; }
  // The listening socket, until takeSocket() hands it on.
  int socket() const { return socket_.get(); }
  // Hands the listening socket to a server. The socket file stays in this object's care.
  UniqueFd takeSocket() { return std::move(socket_); }

 private:
  PortListener(std::string path, UniqueFd socket, UniqueFd file)
      : path_(std::move(path)), socket_(std::move(socket)), file_(std::move(file)) {}

  std::string path_;  // empty once moved from
  UniqueFd socket_;
  // The socket file we bound, held open (O_PATH) so that its inode cannot be freed and its number
  // handed to a successor's socket while we still compare against it.
  UniqueFd file_;
};

// A listener, or the reason there is none, written for the user to read.
struct PortListenResult {
  std::optional<PortListener> listener;
  std::string error;
};

// Makes sure `folder` can hold our sockets in a shared place: creates it with mode 0700 when it is
// missing, then requires it to be a private folder (isPrivateFolder). Returns nothing when it is
// fit, else the reason it is not.
std::optional<std::string> preparePrivateFolder(const std::string& folder);

}  // namespace vantle::platform
