// The ways the app opens files.
#include "app/preferences/open_with_programs.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/detached_process.hpp"
#include "platform/quiet_process.hpp"

namespace vantle::app {
namespace {

// The longest the file manager may take to answer the ShowItems call, in milliseconds. The
// answer waits for it (a failed call falls back to opening the folder), and the tool gives up on
// the whole answer after ten seconds; dbus-send's own default is 25.
constexpr const char* kRevealReplyTimeout = "--reply-timeout=5000";

// How many numbered names the stash tries for one path before it gives up.
constexpr int kMostStashNumbers = 10000;

std::string couldNotStart(const std::string& program, int error) {
  std::string text = "could not start ";
  text.append(program).append(": ").append(std::strerror(error));
  return text;
}

std::optional<std::string> start(const std::vector<std::string>& argv,
                                 const std::string& workingDirectory) {
  if (int error = platform::startDetached(argv, workingDirectory); error != 0) {
    return couldNotStart(argv.front(), error);
  }
  return std::nullopt;
}

bool isFolder(const std::string& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// The folders among `paths`, a file standing for its folder, each once, in order.
std::vector<std::string> foldersOf(const std::vector<std::string>& paths, bool alwaysParent) {
  std::vector<std::string> folders;
  for (const std::string& path : paths) {
    std::string folder = !alwaysParent && isFolder(path) ? path : parentFolder(path);
    if (std::find(folders.begin(), folders.end(), folder) == folders.end()) {
      folders.push_back(std::move(folder));
    }
  }
  return folders;
}

// Makes `folder` and any missing folders above it, each with mode 0700. Returns 0 or the errno.
int makeFolders(const std::string& folder) {
  if (isFolder(folder)) return 0;
  if (folder.empty() || folder == "/") return ENOENT;
  if (int error = makeFolders(parentFolder(folder)); error != 0) return error;
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return errno;
  return isFolder(folder) ? 0 : ENOTDIR;
}

// The target of the link at `path`, or empty when it is no link.
std::string linkTarget(const std::string& path) {
  std::string target(4096, '\0');
  ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
  if (n < 0 || static_cast<size_t>(n) >= target.size()) return "";
  target.resize(static_cast<size_t>(n));
  return target;
}

}  // namespace

std::string fileURI(std::string_view path) {
  constexpr char kHex[] = "0123456789ABCDEF";
  std::string uri = "file://";
  for (char c : path) {
    auto byte = static_cast<unsigned char>(c);
    bool unreserved = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
                      (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' || byte == '_' ||
                      byte == '~' || byte == '/';
    if (unreserved) {
      uri.push_back(c);
    } else {
      uri.push_back('%');
      uri.push_back(kHex[byte >> 4]);
      uri.push_back(kHex[byte & 0xF]);
    }
  }
  return uri;
}

std::string parentFolder(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return ".";
  return slash == 0 ? "/" : std::string(path.substr(0, slash));
}

std::string stashEntryName(std::string_view path, bool isDir, int number) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  size_t slash = path.rfind('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  while (!name.empty() && name.front() == '.') name.remove_prefix(1);
  std::string entry = name.empty() ? "Untitled" : std::string(name);
  if (number < 2) return entry;
  size_t dot = isDir ? std::string::npos : entry.rfind('.');
  if (dot == 0) dot = std::string::npos;
  std::string suffix(" ");
  suffix.append(std::to_string(number));
  entry.insert(dot == std::string::npos ? entry.size() : dot, suffix);
  return entry;
}

std::optional<std::string> openInDefaultPrograms(const std::vector<std::string>& paths,
                                                 const std::string& home) {
  // xdg-open takes one file at a time.
  for (const std::string& path : paths) {
    if (auto error = start({"xdg-open", path}, home)) return error;
  }
  return std::nullopt;
}

std::optional<std::string> revealInFileManager(const std::vector<std::string>& paths,
                                               const std::string& home) {
  std::string uris = "array:string:";
  for (size_t i = 0; i < paths.size(); ++i) {
    if (i > 0) uris.push_back(',');
    uris.append(fileURI(paths[i]));
  }
  // The second argument is the startup notification id, which nothing here has.
  auto dbusSend = platform::findProgram("dbus-send");
  if (const auto* program = std::get_if<std::string>(&dbusSend)) {
    platform::QuietRun run = platform::runQuietly(
        {*program, "--session", "--print-reply", kRevealReplyTimeout,
         "--dest=org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
         "org.freedesktop.FileManager1.ShowItems", uris, "string:"});
    if (run.started && run.exitStatus == 0) return std::nullopt;
  }
  for (const std::string& folder : foldersOf(paths, /*alwaysParent=*/true)) {
    if (auto error = start({"xdg-open", folder}, home)) return error;
  }
  return std::nullopt;
}

std::optional<std::string> openInTerminal(const std::string& terminal,
                                          const std::vector<std::string>& paths) {
  for (const std::string& folder : foldersOf(paths, /*alwaysParent=*/false)) {
    if (auto error = start({terminal}, folder)) return error;
  }
  return std::nullopt;
}

std::optional<std::string> openWithProgram(const std::string& program,
                                           const std::vector<std::string>& paths,
                                           const std::string& home) {
  std::vector<std::string> argv{program};
  argv.insert(argv.end(), paths.begin(), paths.end());
  return start(argv, home);
}

std::optional<std::string> putInStash(const std::string& stash,
                                      const std::vector<std::string>& paths) {
  if (int error = makeFolders(stash); error != 0) {
    std::string text = "Could not make the stash folder ";
    text.append(stash).append(": ").append(std::strerror(error));
    return text;
  }
  for (const std::string& path : paths) {
    bool isDir = isFolder(path);
    // symlink() never replaces what is there, so a name taken meanwhile just moves on to the
    // next number.
    int error = EEXIST;
    for (int number = 1; number <= kMostStashNumbers && error == EEXIST; ++number) {
      std::string entry = stash;
      entry.append("/").append(stashEntryName(path, isDir, number));
      error = ::symlink(path.c_str(), entry.c_str()) == 0 ? 0 : errno;
      if (error == EEXIST && linkTarget(entry) == path) error = 0;  // already in the stash
    }
    if (error != 0) {
      std::string text = "Could not put ";
      text.append(path).append(" in the stash: ").append(std::strerror(error));
      return text;
    }
  }
  return std::nullopt;
}

}  // namespace vantle::app
