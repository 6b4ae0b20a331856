// The file server of the real app: off until its setting turns it on, moved and stopped by the
// settings, and the pairing link that `vantle-app --pairing-link` asks the running app for.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <regex>

#include "tests/e2e/real_app.hpp"
#include "tests/support/run_process.hpp"

namespace vantle::e2e {
namespace app_file_server_test {
namespace {

// A port nobody listens on now (the system's pick for a socket closed at once).
int freePort() {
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

class AppFileServerTest : public AppTest {
 protected:
  // The name /hello gives on the port, or "" when nothing answers there.
  std::string helloName(int port) {
    httplib::SSLClient client("127.0.0.1", port);
    client.enable_server_certificate_verification(false);
    client.set_connection_timeout(1);
    auto answer = client.Get("/hello");
    if (!answer || answer->status != 200) return "";
    return nlohmann::json::parse(answer->body).value("name", "");
  }

  testing::ProcessResult pairingLink() {
    return testing::runProcess({VANTLE_APP, "--pairing-link"}, sandbox.environment());
  }
};

TEST_F(AppFileServerTest, TheSettingsTurnTheServerOnMoveItAndTurnItOff) {
  const int first = freePort();
  startRealApp({"--no-tcp", "--host-name", "studio"});
  EXPECT_EQ(run({"settings", "get", "fileServerEnabled"}).out, "fileServerEnabled = false\n");
  EXPECT_EQ(run({"settings", "get", "fileServerPort"}).out, "fileServerPort = 29056\n");
  testing::ProcessResult off = pairingLink();
  EXPECT_EQ(off.status, 1);
  EXPECT_NE(off.err.find("File server is off"), std::string::npos) << off.err;

  ASSERT_EQ(run({"settings", "set", "fileServerPort", std::to_string(first)}).status, 0);
  EXPECT_EQ(helloName(first), "");
  ASSERT_EQ(run({"settings", "set", "fileServerEnabled", "true"}).status, 0);
  EXPECT_EQ(helloName(first), "studio");

  testing::ProcessResult link = pairingLink();
  EXPECT_EQ(link.status, 0) << link.err;
  EXPECT_TRUE(std::regex_match(link.out, std::regex("https://studio:" + std::to_string(first) +
                                                    "/pair/[A-Za-z0-9_-]{43}\\?fingerprint="
                                                    "[0-9a-f]{64}\n")))
      << link.out;

  const int second = freePort();
  ASSERT_EQ(run({"settings", "set", "fileServerPort", std::to_string(second)}).status, 0);
  EXPECT_EQ(helloName(second), "studio");
  EXPECT_EQ(helloName(first), "");
  ASSERT_EQ(run({"settings", "set", "fileServerEnabled", "false"}).status, 0);
  EXPECT_EQ(helloName(second), "");
}

TEST_F(AppFileServerTest, StartsWithTheAppWhenTheSettingIsOn) {
  const int port = freePort();
  std::filesystem::create_directories(sandbox.configHome + "/com.quietforge.Vantle");
  std::ofstream(sandbox.configHome + "/com.quietforge.Vantle/preferences.json")
      << R"({"fileServerEnabled": true, "fileServerPort": )" << port << "}";
  startRealApp({"--no-tcp", "--host-name", "studio"});
  EXPECT_EQ(helloName(port), "studio");
  // The key is the user's alone.
  auto key =
      std::filesystem::status(sandbox.dataHome + "/com.quietforge.Vantle/file-server/key.pem");
  EXPECT_EQ(key.permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

}  // namespace
}  // namespace app_file_server_test
}  // namespace vantle::e2e
