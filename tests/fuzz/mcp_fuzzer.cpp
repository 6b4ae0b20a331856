// libFuzzer target for the MCP server's input side: any bytes on its input, read line by line,
// parsed and routed until the input ends. The server must not crash, leak or hang on any of them,
// and must end with status 0 when its input ends (its output, /dev/null, never goes away).
//
// No command-line runner is installed, so a tools/call that gets as far as running a command
// ends in an error result: what is fuzzed is the reading, parsing, routing and argument
// handling, not the commands. The server runs with HOME and the runtime folder in a private
// temporary folder, so whatever a tool reads or writes of the user's files (preferences, the
// server card) is never the real user's, and a card there can never name an app to start.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "mcp/server.hpp"
#include "mcp/server_state.hpp"

namespace {

int devNull = -1;
int inputFile = -1;  // the server's input: a file in memory, written over for each input
std::string privateHome;

void removePrivateHome() {
  std::error_code ignored;
  std::filesystem::remove_all(privateHome, ignored);
}

void usePrivateHome() {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern =
      std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/vantle-mcp-fuzz-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) std::abort();
  privateHome = pattern;
  std::atexit(removePrivateHome);
  ::setenv("HOME", privateHome.c_str(), 1);
  ::setenv("XDG_RUNTIME_DIR", privateHome.c_str(), 1);
  for (const char* name :
       {"XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME"}) {
    ::unsetenv(name);
  }
}

void writeAllAt(int fd, const uint8_t* data, size_t size) {
  off_t at = 0;
  while (size > 0) {
    ssize_t wrote = ::pwrite(fd, data, size, at);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) std::abort();
    data += wrote;
    size -= static_cast<size_t>(wrote);
    at += wrote;
  }
}

}  // namespace

// The server logs a line each time its loop starts and for every message it drops: thousands of
// lines a second that would bury libFuzzer's own report. Standard error goes to /dev/null, and
// libFuzzer and the sanitizers keep a copy of it for their reports; libFuzzer's -close_fd_mask=2
// does exactly that, so it is added to the arguments here (libFuzzer reads its flags after this
// returns) unless the command line chose a mask itself.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  devNull = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (devNull < 0) std::abort();
  inputFile = ::memfd_create("mcp-input", MFD_CLOEXEC);
  if (inputFile < 0) std::abort();
  usePrivateHome();
  for (int i = 1; i < *argc; ++i) {
    if (std::string_view((*argv)[i]).starts_with("-close_fd_mask=")) return 0;
  }
  static char closeStandardError[] = "-close_fd_mask=2";
  static std::vector<char*> arguments;
  arguments.assign(*argv, *argv + *argc);
  arguments.push_back(closeStandardError);
  arguments.push_back(nullptr);
  *argv = arguments.data();
  ++*argc;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The tools that start programs of the desktop (the URL opener, pkexec) and then wait for the
  // user are not for a fuzzer to call: left out, so no input opens a window or waits 90 s.
  std::string_view input(reinterpret_cast<const char*>(data), size);
  for (std::string_view tool : {"vantle_start_server", "vantle_stop_server", "vantle_debug_logs"}) {
    if (input.find(tool) != std::string_view::npos) return -1;
  }
  // The input is the whole of a file in memory, read from its start: the server sees its end
  // after the last byte, as with a pipe whose writer closed it, and no thread has to feed it.
  writeAllAt(inputFile, data, size);
  if (::ftruncate(inputFile, static_cast<off_t>(size)) != 0) std::abort();
  if (::lseek(inputFile, 0, SEEK_SET) != 0) std::abort();

  // Each input starts on a fresh connection, so a crash replays from its own bytes alone.
  vantle::mcp::session() = vantle::mcp::Session{};
  vantle::mcp::useDescriptors(inputFile, devNull);
  if (vantle::mcp::serveLoop() != 0) __builtin_trap();
  return 0;
}
