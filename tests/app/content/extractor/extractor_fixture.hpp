// What the extractor's tests share: a temporary folder to put files in, the programs' options,
// and the check that no child process is left a zombie.
#pragma once

#include <dirent.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "app/content/extractor/extractor.hpp"
#include "tests/support/sandbox.hpp"

namespace vantle::app::content::extractor_testing {

// The children of this process that ended and were not reaped.
inline std::vector<pid_t> zombieChildren() {
  std::vector<pid_t> zombies;
  DIR* folder = ::opendir("/proc");
  if (folder == nullptr) return zombies;
  while (const dirent* entry = ::readdir(folder)) {
    std::ifstream stat(std::string("/proc/") + entry->d_name + "/stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    // "pid (name) state ppid ...": the name may hold spaces and parentheses, so read after the
    // last ')'.
    const size_t close = line.rfind(')');
    if (close == std::string::npos || close + 4 > line.size()) continue;
    const char state = line[close + 2];
    const pid_t parent = static_cast<pid_t>(std::stol(line.substr(close + 4)));
    if (parent == ::getpid() && state == 'Z') zombies.push_back(std::stoi(entry->d_name));
  }
  ::closedir(folder);
  return zombies;
}

class ExtractorFixture {
 protected:
  // Writes `content` to `name` in the temporary folder and returns its path.
  std::string file(const std::string& name, const std::string& content) {
    const std::string path = folder.root + "/" + name;
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }
  static ExtractorOptions optionsFor(const char* program) {
    ExtractorOptions options;
    options.program = program;
    return options;
  }

  testing::Sandbox folder;
};

}  // namespace vantle::app::content::extractor_testing
