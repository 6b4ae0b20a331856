// What the tests of the log-settings change share: a throw-away folder for small shell scripts
// that stand in for sudo, pkexec and the log tool, and the programs seam pointed at them for the
// length of one test.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <string>

#include "logs/log_tool.hpp"
#include "tests/support/sandbox.hpp"

namespace vantle::logs {

class FakeProgramsTest : public ::testing::Test {
 protected:
  vantle::testing::Sandbox sandbox;

  ~FakeProgramsTest() override { setLogProgramsForTesting(std::nullopt); }

  std::string pathOf(const std::string& name) const { return sandbox.root + "/" + name; }

  // An executable /bin/sh script `name` with `body` after its first line; returns its path.
  std::string writeScript(const std::string& name, const std::string& body) const {
    const std::string path = pathOf(name);
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    ::chmod(path.c_str(), 0755);
    return path;
  }

  std::string readFile(const std::string& name) const {
    std::ifstream in(pathOf(name));
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
  }

  bool exists(const std::string& name) const {
    struct stat status {};
    return ::stat(pathOf(name).c_str(), &status) == 0;
  }

  // sudo and pkexec both as `elevator`, the log tool as `logTool`.
  void useFakes(const std::string& elevator, const std::string& logTool) {
    setLogProgramsForTesting(LogPrograms{elevator, elevator, logTool});
  }
};

// A stand-in for sudo or pkexec that writes its arguments, one a line, to `argsFile` and then
// runs them, the way the real ones run the log tool as root.
inline std::string elevatorBody(const std::string& argsFile) {
  return "printf '%s\\n' \"$@\" > '" + argsFile + "'\nexec \"$@\"";
}

}  // namespace vantle::logs
