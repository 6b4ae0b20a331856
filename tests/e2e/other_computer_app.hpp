// Another computer for the file server's tests, on this machine: its own sandbox and app with
// the file server on, which this one's app can pair with, search and download from.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "tests/e2e/real_app.hpp"
#include "tests/support/run_process.hpp"

namespace vantle::e2e {

// A port nobody listens on now (the system's pick for a socket closed at once).
inline int freePort() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t size = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
  ::close(fd);
  return ntohs(address.sin_port);
}

// A second computer on this machine: its own sandbox and app, with the file server on at `port`
// under the name 127.0.0.1, which the link then names and the other app can reach. A `launcher`
// (a command line the app's own is appended to, such as `ip netns exec NS`) runs it elsewhere.
class OtherComputerApp {
 public:
  explicit OtherComputerApp(int port, const std::vector<std::string>& environment = {},
                            const std::string& name = "127.0.0.1",
                            const std::vector<std::string>& launcher = {})
      : port_(port) {
    std::filesystem::create_directories(box.configHome + "/com.quietforge.Vantle");
    std::ofstream(box.configHome + "/com.quietforge.Vantle/preferences.json")
        << R"({"fileServerEnabled": true, "fileServerPort": )" << port << "}";
    std::ofstream{box.root + "/mountinfo"};
    std::filesystem::create_directories(box.home + "/shared");
    std::ofstream(box.home + "/shared/report.txt") << "on the other computer";
    std::vector<std::string> args(launcher.begin(), launcher.end());
    args.insert(args.end(), {VANTLE_APP, "--no-tcp", "--host-name", name, "--mount-table",
                             box.root + "/mountinfo", "--folder", box.home + "/shared"});
    const std::string program = args.front();
    args.erase(args.begin());
    app = std::make_unique<testing::RunningApp>(program, args, box.environment(environment));
  }

  std::string pairingLink() {
    auto made = testing::runProcess({VANTLE_APP, "--pairing-link"}, box.environment());
    EXPECT_EQ(made.status, 0) << made.err;
    return made.out.substr(0, made.out.find('\n'));
  }

  // The names in its paired computers' file.
  std::string pairedFile() {
    std::ifstream in(box.dataHome + "/com.quietforge.Vantle/file-server/paired.json");
    return std::string((std::istreambuf_iterator<char>(in)), {});
  }

  int port() const { return port_; }

  testing::Sandbox box;
  std::unique_ptr<testing::RunningApp> app;

 private:
  int port_;
};

}  // namespace vantle::e2e
