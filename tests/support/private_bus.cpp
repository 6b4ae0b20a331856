// A session bus of the test's own.
#include "tests/support/private_bus.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace vantle::testing {

PrivateBus::PrivateBus(const std::string& folder, const std::vector<std::string>& environment)
    : folder_(folder) {
  // Creates the missing parents too, so the configuration file and the socket have their folder.
  std::filesystem::create_directories(servicesFolder());
  std::string config = folder + "/session.conf";
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before the daemon reads it.
  std::ofstream(config) << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus "
                           "Configuration 1.0//EN\"\n"
                           " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                           "<busconfig>\n  <type>session</type>\n"
                           "  <listen>unix:path="
                        << folder << "/bus</listen>\n  <servicedir>" << servicesFolder()
                        << "</servicedir>\n"
                           "  <policy context=\"default\">\n"
                           "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                           "    <allow eavesdrop=\"true\"/>\n    <allow own=\"*\"/>\n"
                           "  </policy>\n</busconfig>\n";
  int fds[2];
  // Both ends close on exec; the daemon keeps only the copy made as its standard output.
  if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  // It says it cannot raise its descriptor limit, which does not matter here.
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  std::string configOption = "--config-file=" + config;
  const char* argv[] = {kBusDaemon,    configOption.c_str(), "--nofork",
                        "--nopidfile", "--print-address=1",  nullptr};
  // Nothing is inherited from this process: an empty list gives the daemon an empty environment.
  // The pointers borrow from `environment`, which outlives the spawn.
  std::vector<const char*> env;
  for (const std::string& entry : environment) env.push_back(entry.c_str());
  env.push_back(nullptr);
  int failed = posix_spawn(&pid_, kBusDaemon, &actions, nullptr, const_cast<char* const*>(argv),
                           const_cast<char* const*>(env.data()));
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  // By now the parent's write end is closed, so a daemon that dies early ends the read below
  // instead of hanging it.
  if (failed != 0) {
    ::close(fds[0]);
    throw std::runtime_error("dbus-daemon did not start");
  }
  // The daemon prints its address once it is listening, so reading up to the newline is also the
  // wait for it to be ready.
  char byte;
  while (::read(fds[0], &byte, 1) == 1 && byte != '\n') address_ += byte;
  ::close(fds[0]);
  if (address_.empty()) throw std::runtime_error("dbus-daemon gave no address");
}

// A constructed object has a pid_ from a successful spawn, so no check for -1 is needed. Waiting
// after the signal ensures that the daemon has gone when this returns.
PrivateBus::~PrivateBus() {
  ::kill(pid_, SIGTERM);
  ::waitpid(pid_, nullptr, 0);
}

}  // namespace vantle::testing
