// `vantle mac discover` against the real app stand-in, with computers to find on both networks:
// a service published through an Avahi daemon of the test's own, and a tailnet listed by a
// stand-in for the tailscale command whose peers answer at a File server's greeting of the test.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "platform/service_discovery.hpp"
#include "tests/e2e/other_computer_app.hpp"
#include "tests/e2e/real_app.hpp"
#include "tests/support/hello_server.hpp"
#include "tests/support/private_avahi.hpp"

namespace vantle::e2e {
namespace app_mac_discover_test {
namespace {

using nlohmann::json;

json peer(const std::string& hostName, const std::string& dnsName, const std::string& address,
          bool online) {
  return {{"HostName", hostName},
          {"DNSName", dnsName},
          {"TailscaleIPs", {address}},
          {"Online", online}};
}

class MacDiscover : public AppTest {
 protected:
  void SetUp() override {
    if (!avahi.skipReason.empty()) GTEST_SKIP() << avahi.skipReason;
  }

  testing::PrivateAvahi avahi{sandbox.root};
};

TEST_F(MacDiscover, ListsEachComputerOnceWithWhereItWasFoundAndWhetherItIsAdded) {
  testing::HelloServer fileServer(sandbox.root, "127.0.0.1", 0,
                                  testing::HelloServer::greeting("studio"));
  const int port = fileServer.port();
  const std::string port_ = std::to_string(port);
  // This computer as the local network sees it: the File server of the test's daemon's host,
  // and a service of a later version, which this app does not offer to add.
  platform::ServicePublisher local("_vantle._tcp", "Studio \"Mac\"\x1b[2J", {"v=1"});
  platform::ServicePublisher later("_vantle._tcp", "Later", {"v=2"});
  ASSERT_TRUE(local.start(port));
  ASSERT_TRUE(later.start(port + 1));
  ASSERT_NE(local.waitUntilPublished(5), "") << local.problem();
  ASSERT_NE(later.waitUntilPublished(5), "") << later.problem();
  const std::string host = avahi.hostName;

  // The same computer on the tailnet, one added already, one whose File server is off, one
  // offline.
  json status = {{"Peer",
                  {{"a", peer(host, host + ".tail1.ts.net.", "127.0.0.1", true)},
                   {"b", peer("attic", "attic.tail1.ts.net.", "127.0.0.1", true)},
                   {"c", peer("closed", "closed.tail1.ts.net.", "127.0.0.2", true)},
                   {"d", peer("asleep", "asleep.tail1.ts.net.", "127.0.0.1", false)}}}};
  std::ofstream(sandbox.root + "/status.json") << status.dump();
  const std::string tailscale = sandbox.root + "/tailscale";
  std::ofstream(tailscale) << "#!/bin/sh\ncat " << sandbox.root << "/status.json\n";
  ::chmod(tailscale.c_str(), 0755);

  std::filesystem::create_directories(sandbox.configHome + "/com.quietforge.Vantle");
  std::ofstream(sandbox.configHome + "/com.quietforge.Vantle/preferences.json")
      << json({{"fileServerPort", port},
               {"otherMacs", {{{"name", "attic"}, {"address", "attic"}, {"enabled", true}}}}})
             .dump();
  startRealApp({"--no-tcp", "--tailscale", tailscale},
               {"DBUS_SYSTEM_BUS_ADDRESS=" + avahi.busAddress});

  auto started = std::chrono::steady_clock::now();
  auto discovered = run({"mac", "discover"});
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(15));
  EXPECT_EQ(discovered.status, 0) << discovered.err;
  EXPECT_EQ(discovered.out, "attic.tail1.ts.net (127.0.0.1 port " + port_ + ", tailnet, added)\n" +
                                host + ".tail1.ts.net (127.0.0.1 port " + port_ +
                                ", local network and tailnet, \"Studio \"Mac\"[2J\")\n");

  auto found = json::parse(run({"mac", "discover", "--json"}).out);
  EXPECT_EQ(found["notSearched"], json::object());
  ASSERT_EQ(found["found"].size(), 2u) << found.dump();
  EXPECT_EQ(found["found"][1], json({{"name", host + ".tail1.ts.net"},
                                     {"address", "127.0.0.1"},
                                     {"port", port},
                                     {"foundOn", {"local network", "tailnet"}},
                                     {"added", false},
                                     {"service", "Studio \"Mac\"[2J"},
                                     {"serverName", "studio"}}));
  EXPECT_EQ(found["found"][0]["foundOn"], json({"tailnet"}));
  EXPECT_EQ(found["found"][0]["added"], true);
}

// A File server that is turned on is offered on the local network, and found there by the other
// computers, though not by its own; turned off, it is withdrawn.
TEST_F(MacDiscover, AFileServerTurnedOnIsFoundByTheOthersAndNotByItself) {
  const int otherPort = freePort();
  testing::Sandbox other;
  std::filesystem::create_directories(other.configHome + "/com.quietforge.Vantle");
  std::ofstream(other.configHome + "/com.quietforge.Vantle/preferences.json")
      << json({{"fileServerEnabled", true}, {"fileServerPort", otherPort}}).dump();
  std::filesystem::create_directories(other.home + "/shared");
  testing::RunningApp otherApp(
      VANTLE_APP, {"--no-tcp", "--host-name", "studio", "--folder", other.home + "/shared"},
      other.environment({"DBUS_SYSTEM_BUS_ADDRESS=" + avahi.busAddress}));
  const auto otherRun = [&](const std::vector<std::string>& words) {
    std::vector<std::string> argv{VANTLE_BINARY};
    argv.insert(argv.end(), words.begin(), words.end());
    return testing::runProcess(argv, other.environment());
  };

  // This computer's File server is on too, under a name of its own.
  const int ownPort = freePort();
  std::filesystem::create_directories(sandbox.configHome + "/com.quietforge.Vantle");
  std::ofstream(sandbox.configHome + "/com.quietforge.Vantle/preferences.json")
      << json({{"fileServerEnabled", true}, {"fileServerPort", ownPort}}).dump();
  startRealApp({"--no-tcp", "--host-name", "laptop", "--tailscale", sandbox.root + "/none"},
               {"DBUS_SYSTEM_BUS_ADDRESS=" + avahi.busAddress});

  // Both are offered once their daemon has taken them in: look until the other one shows.
  json found;
  for (int attempt = 0; attempt < 10; ++attempt) {
    found = json::parse(run({"mac", "discover", "--json"}).out);
    if (!found["found"].empty()) break;
  }
  ASSERT_EQ(found["found"].size(), 1u) << found.dump();
  EXPECT_EQ(found["found"][0]["service"], "studio");
  EXPECT_EQ(found["found"][0]["port"], otherPort);
  EXPECT_EQ(found["found"][0]["foundOn"], json({"local network"}));

  ASSERT_EQ(otherRun({"settings", "set", "fileServerEnabled", "false"}).status, 0);
  for (int attempt = 0; attempt < 10; ++attempt) {
    found = json::parse(run({"mac", "discover", "--json"}).out);
    if (found["found"].empty()) break;
  }
  EXPECT_EQ(found["found"], json::array()) << found.dump();
}

}  // namespace
}  // namespace app_mac_discover_test
}  // namespace vantle::e2e
