// Path arguments made absolute, the way the user's shell and file manager understand them.
#include "platform/paths.hpp"

#include <unistd.h>

#include <cerrno>
#include <optional>
#include <vector>

#include "platform/runtime_paths.hpp"
#include "platform/user_home.hpp"

namespace vantle::platform {
namespace {

// Makes a path argument absolute by text work, asking the system only for home folders and the
// current directory. absolutePath runs the steps in order: the tilde is expanded first, since the
// result may already be absolute, then a relative path is joined to the current directory, and
// standardizePath cleans up last. isWithin and lastName compare and cut text only, so they do not
// resolve ".." or links.
std::string currentDirectory() {
  std::vector<char> buffer(4096);
  while (getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (errno != ERANGE) return "/";  // the folder was removed under us: nothing better to join
    buffer.resize(buffer.size() * 2);
  }
  return buffer.data();
}

}  // namespace

std::string homeFolder() {
  if (auto home = absoluteEnvironmentPath("HOME")) return *home;
  return userHome("").value_or("/");
}

std::string expandTilde(std::string_view path) {
  if (path.empty() || path[0] != '~') return std::string(path);
  size_t slash = path.find('/');
  // For "~ann/x" the slash is at 4, so the user is the 3 characters "ann" and the rest is "/x",
  // with its slash kept for the join.
  std::string_view user = path.substr(1, slash == std::string_view::npos ? path.npos : slash - 1);
  std::string_view rest = slash == std::string_view::npos ? std::string_view() : path.substr(slash);
  if (user.empty()) return homeFolder() + std::string(rest);
  auto home = userHome(std::string(user));
  if (!home) return std::string(path);
  return *home + std::string(rest);
}

std::string standardizePath(std::string_view path) {
  bool absolute = !path.empty() && path[0] == '/';
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    std::string_view part = path.substr(start, end - start);
    if (part == "..") {
      // "/a/../../b" drops "a" at the first "..", ignores the second at the root and gives "/b";
      // "../../b" keeps both.
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
      } else if (!absolute) {
        parts.push_back(part);  // a relative path keeps the ".." it cannot resolve
      }
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    start = end + 1;
  }
  // "a/.." cancels out to ".", while an empty path stays empty.
  if (parts.empty()) return std::string(absolute ? "/" : path.empty() ? "" : ".");
  std::string result;
  for (std::string_view part : parts) {
    if (absolute || !result.empty()) result.push_back('/');
    result.append(part);
  }
  return result;
}

std::string absolutePath(std::string_view argument) {
  std::string path = expandTilde(argument);
  if (path.empty() || path[0] != '/') path = currentDirectory() + "/" + path;
  return standardizePath(path);
}

bool isWithin(std::string_view path, std::string_view folder) {
  while (folder.size() > 1 && folder.back() == '/') folder.remove_suffix(1);
  // The root needs its own case: the test below would look for a second "/" right after it and
  // refuse "/a".
  if (folder == "/") return !path.empty() && path.front() == '/';
  return path.starts_with(folder) && (path.size() == folder.size() || path[folder.size()] == '/');
}

std::string_view lastName(std::string_view path) {
  size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace vantle::platform
