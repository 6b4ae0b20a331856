// The serving side of a local port: the listening Unix socket behind localPortPath().
#include "platform/port_listener.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/file_lock.hpp"
#include "platform/runtime_paths.hpp"

namespace vantle::platform {
namespace {

std::string describeError(int error) { return std::strerror(error); }

// Everyone who binds or removes the socket at PATH does so under an exclusive lock on PATH.lock,
// so "is it stale?" and "replace it" cannot interleave with another process doing the same.
// Without a lock file (say the folder turned read-only) we go on unlocked: the checks still hold,
// only the rare simultaneous start is no longer covered.
std::string socketLockFile(const std::string& socketPath) { return socketPath + ".lock"; }

enum class Probe { kNobody, kLive, kFailed };

// Whether a listener answers on the socket file at `address`. A full backlog (EAGAIN) is a busy
// listener, so it counts as live too.
Probe probe(const sockaddr_un& address, int& error) {
  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!fd) {
    error = errno;
    return Probe::kFailed;
  }
  while (true) {
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
      return Probe::kLive;
    }
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EINPROGRESS) return Probe::kLive;
    if (errno == ECONNREFUSED) return Probe::kNobody;
    error = errno;
    return Probe::kFailed;
  }
}

std::optional<std::string> checkRuntimeFolder(const std::string& folder) {
  struct stat info {};
  if (::stat(folder.c_str(), &info) != 0) {
    return "cannot use the runtime folder " + folder +
           " (XDG_RUNTIME_DIR): " + describeError(errno);
  }
  if (!S_ISDIR(info.st_mode)) {
    return "cannot use the runtime folder " + folder + " (XDG_RUNTIME_DIR): it is not a folder";
  }
  return std::nullopt;
}

// Whether `name` is a plain file name, so the socket cannot land outside its folder.
bool isPlainName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string_view("/\0", 2)) == std::string_view::npos;
}

PortListenResult failure(std::string message) {
  PortListenResult result;
  result.error = std::move(message);
  return result;
}

}  // namespace

std::optional<std::string> preparePrivateFolder(const std::string& folder) {
  if (::mkdir(folder.c_str(), 0700) == 0) {
    // mkdir's mode passes through the umask; ours must be exactly 0700 to be trusted below.
    ::chmod(folder.c_str(), 0700);
  } else if (errno != EEXIST) {
    return "cannot create the folder " + folder + ": " + describeError(errno);
  }
  if (!isPrivateFolder(folder)) {
    return "refusing to use " + folder +
           ": it must be a folder (not a link) that belongs to you and that nobody else may enter "
           "(mode 0700)";
  }
  return std::nullopt;
}

PortListenResult PortListener::open(std::string_view portName) {
  if (!isPlainName(portName)) return failure("invalid port name \"" + std::string(portName) + "\"");
  if (auto runtime = absoluteEnvironmentPath("XDG_RUNTIME_DIR")) {
    if (auto problem = checkRuntimeFolder(*runtime)) return failure(*problem);
  } else if (auto problem = preparePrivateFolder(fallbackRuntimeDirectory())) {
    return failure(*problem);
  }
  // The same lookup the client makes, so both sides agree on the path.
  std::optional<std::string> path = localPortPath(portName);
  if (!path) return failure("no private folder for the socket " + std::string(portName));

  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path->size() >= sizeof address.sun_path) {
    return failure("the socket path " + *path + " is too long for a Unix socket");
  }
  std::memcpy(address.sun_path, path->c_str(), path->size() + 1);

  ExclusiveFileLock lock(socketLockFile(*path));
  struct stat existing {};
  if (::lstat(path->c_str(), &existing) == 0) {
    if (!S_ISSOCK(existing.st_mode)) {
      return failure(*path + " exists and is not a socket; leaving it alone");
    }
    int error = 0;
    switch (probe(address, error)) {
      case Probe::kLive:
        return failure("another instance is already running: something answers on " + *path);
      case Probe::kFailed:
        return failure("cannot check the socket " + *path + ": " + describeError(error));
      case Probe::kNobody:
        // Left behind by a process that ended without cleaning up.
        if (::unlink(path->c_str()) != 0 && errno != ENOENT) {
          return failure("cannot remove the stale socket " + *path + ": " + describeError(errno));
        }
        break;
    }
  } else if (errno != ENOENT) {
    return failure("cannot check " + *path + ": " + describeError(errno));
  }

  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!fd) return failure("cannot create a socket: " + describeError(errno));
  if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    return failure("cannot listen on " + *path + ": " + describeError(errno));
  }
  // bind() gave the file a mode from the umask; only we may connect. The folder is private as
  // well, so the moment before this chmod exposes nothing.
  UniqueFd file(::open(path->c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
  if (!file || ::chmod(path->c_str(), 0600) != 0 || ::listen(fd.get(), SOMAXCONN) != 0) {
    std::string message = "cannot listen on " + *path + ": " + describeError(errno);
    ::unlink(path->c_str());
    return failure(std::move(message));
  }
  PortListenResult result;
  result.listener.emplace(PortListener(*path, std::move(fd), std::move(file)));
  return result;
}

PortListener::PortListener(PortListener&& other) noexcept
    : path_(std::exchange(other.path_, {})),
      socket_(std::move(other.socket_)),
      file_(std::move(other.file_)) {}

PortListener::~PortListener() {
  if (path_.empty()) return;
  {
    ExclusiveFileLock lock(socketLockFile(path_));
    struct stat ours {};
    struct stat current {};
    if (::fstat(file_.get(), &ours) == 0 && ::lstat(path_.c_str(), &current) == 0 &&
        current.st_dev == ours.st_dev && current.st_ino == ours.st_ino) {
      ::unlink(path_.c_str());
    }
  }
  socket_.reset();
}

}  // namespace vantle::platform
