// Finding the log tool beside the running program and checking that it may be run as root.
#include "logs/log_tool.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "logs/log_settings.hpp"
#include "logs/spawn.hpp"

namespace vantle::logs {
namespace {

// Works out which programs a change of the log settings runs. Unless a test has set replacements,
// logPrograms takes the running program's folder and passes it to checkedLogTool, which reads the
// status of file and folder for rootRunRefusal to judge. Failures and refusals alike surface as a
// SpawnError. The replacements live in one function-local static, shared by the setter and
// logPrograms.
std::optional<LogPrograms>& programsForTesting() {
  static std::optional<LogPrograms> programs;
  return programs;
}

bool othersMayWrite(const struct stat& status) {
  // Group write counts whatever the group is: mode 0775 is refused, 0755 passes.
  return (status.st_mode & (S_IWGRP | S_IWOTH)) != 0;
}

std::string runningProgramFolder() {
  std::string path(4096, '\0');
  const ssize_t length = ::readlink("/proc/self/exe", path.data(), path.size());
  // readlink cuts a long path without reporting it, so a result that fills all 4096 bytes is
  // treated as too long.
  if (length <= 0 || static_cast<size_t>(length) >= path.size()) {
    const int error = length < 0 ? errno : ENAMETOOLONG;
    throw SpawnError("could not find the folder of the running vantle (/proc/self/exe): " +
                     std::string(std::strerror(error)));
  }
  path.resize(static_cast<size_t>(length));
  const size_t slash = path.rfind('/');
  // "/usr/bin/vantle" gives "/usr/bin"; "/vantle" gives "/", where the plain substring would be
  // empty.
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

std::optional<std::string> rootRunRefusal(const std::string& path, const struct stat& file,
                                          const struct stat& folder) {
  const std::string refused = shellQuote(path) + " is not run as root because ";
  // A link could point anywhere, and its target's folder is not the one checked.
  if (S_ISLNK(file.st_mode)) return refused + "it is a symbolic link";
  if (!S_ISREG(file.st_mode)) return refused + "it is not a regular file";
  if (file.st_uid != 0) return refused + "it does not belong to root";
  if (othersMayWrite(file)) return refused + "users other than root may change it";
  if (folder.st_uid != 0) return refused + "its folder does not belong to root";
  if (othersMayWrite(folder)) return refused + "users other than root may change its folder";
  return std::nullopt;
}

std::string checkedLogTool(const std::string& folder) {
  const std::string path = (folder == "/" ? "" : folder) + "/" + kLogToolName;
  struct stat fileStatus {};
  // lstat describes a link itself; with stat, rootRunRefusal would see the target and could not
  // refuse the link.
  if (::lstat(path.c_str(), &fileStatus) != 0) {
    throw SpawnError("could not run " + shellQuote(path) + ": " + std::strerror(errno));
  }
  struct stat folderStatus {};
  if (::stat(folder.c_str(), &folderStatus) != 0) {
    throw SpawnError("could not run " + shellQuote(path) + ": " + std::strerror(errno));
  }
  if (auto refusal = rootRunRefusal(path, fileStatus, folderStatus)) throw SpawnError(*refusal);
  return path;
}

LogPrograms logPrograms() {
  if (programsForTesting()) return *programsForTesting();
  return {kSudoPath, kPkexecPath, checkedLogTool(runningProgramFolder())};
}

void setLogProgramsForTesting(std::optional<LogPrograms> programs) {
  programsForTesting() = std::move(programs);
}

}  // namespace vantle::logs
