// Finding the vantle-extract program.
#include "app/content/extractor/extractor_location.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>

#ifndef VANTLE_LIBEXEC_FOLDER
// Looks for an executable vantle-extract in the running program's own folder and then in
// VANTLE_LIBEXEC_FOLDER, which the build may define itself, and returns the first one found.
#define VANTLE_LIBEXEC_FOLDER "/usr/libexec/vantle"
#endif

namespace vantle::app::content {

std::vector<std::string> extractorFolders() {
  std::vector<std::string> folders;
  std::error_code error;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  // When the link cannot be read, the libexec folder is the only one searched.
  if (!error) folders.push_back(self.parent_path().string());
  folders.push_back(VANTLE_LIBEXEC_FOLDER);
  return folders;
}

std::string findExtractorProgram(const std::vector<std::string>& folders) {
  for (const std::string& folder : folders) {
    const std::string program = folder + "/vantle-extract";
    struct stat facts {};
    // stat follows links, so a link to a program counts. The type is tested as well because
    // folders can pass the X_OK test too.
    if (::stat(program.c_str(), &facts) == 0 && S_ISREG(facts.st_mode) &&
        ::access(program.c_str(), X_OK) == 0) {
      return program;
    }
  }
  return {};
}

std::string extractorProgram() { return findExtractorProgram(extractorFolders()); }

}  // namespace vantle::app::content
