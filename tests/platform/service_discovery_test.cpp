// Publishing and browsing DNS-SD services through a real Avahi daemon of the test's own, and what
// both do when there is no daemon.
#include "platform/service_discovery.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/private_avahi.hpp"
#include "tests/support/sandbox.hpp"
#include "tests/support/scoped_environment.hpp"

namespace vantle::platform {
namespace service_discovery_test {
namespace {

// Publishes services with ServicePublisher and looks for them with browseServices, so each side
// checks the other. The fixture's tests talk to the daemon held by PrivateAvahi and are skipped
// when it gives a reason. Starting a publisher does not mean that its name is up yet, so the tests
// wait for the name before they browse. The last test has no daemon and checks that browsing fails
// quickly while publishing keeps waiting.
constexpr const char* kType = "_vantle._tcp";

// The instances of kType named `name` that a browse finds.
std::vector<FoundService> named(const std::string& name, double seconds = 5) {
  BrowseResult result = browseServices(kType, seconds);
  // Makes an empty result meaningful: a browse that failed also finds nothing, and would otherwise
  // pass for a service that is gone.
  EXPECT_EQ(result.problem, "");
  std::vector<FoundService> found;
  for (FoundService& service : result.services) {
    if (service.name == name) found.push_back(service);
  }
  return found;
}

class ServiceDiscovery : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp keeps the test body from running.
    if (!avahi.skipReason.empty()) GTEST_SKIP() << avahi.skipReason;
  }

  testing::Sandbox sandbox;
  // Must stay below sandbox: members are built in order of declaration and this one needs the root
  // folder, and it is destroyed first, while that folder still exists.
  testing::PrivateAvahi avahi{sandbox.root};
};

TEST_F(ServiceDiscovery, APublishedServiceIsFoundWithItsHostPortAndTextAndGoneOnceStopped) {
  ServicePublisher publisher(kType, "studio", {"v=1"});
  ASSERT_TRUE(publisher.start(29056)) << publisher.problem();
  ASSERT_EQ(publisher.waitUntilPublished(5), "studio") << publisher.problem();

  auto found = named("studio");
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].host, avahi.hostName + ".local");
  EXPECT_EQ(found[0].port, 29056);
  EXPECT_EQ(found[0].txt, std::vector<std::string>{"v=1"});
  EXPECT_FALSE(found[0].address.empty());
  // A colon would mean an IPv6 address.
  EXPECT_EQ(found[0].address.find(':'), std::string::npos) << found[0].address;

  publisher.stop();
  // Checked without waiting, because the name has to be cleared by the time stop() returns.
  EXPECT_EQ(publisher.publishedName(), "");
  EXPECT_TRUE(named("studio").empty());

  // Started again, on another port.
  ASSERT_TRUE(publisher.start(40000));
  ASSERT_EQ(publisher.waitUntilPublished(5), "studio");
  found = named("studio");
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].port, 40000);
}

TEST_F(ServiceDiscovery, ASecondServiceOfTheSameNameTakesTheAlternativeName) {
  ServicePublisher first(kType, "studio", {"v=1"});
  ServicePublisher second(kType, "studio", {"v=1"});
  ASSERT_TRUE(first.start(29056)) << first.problem();
  // Waiting here settles who holds "studio" before the second publisher asks for it; otherwise
  // either could end up with the alternative name.
  ASSERT_EQ(first.waitUntilPublished(5), "studio") << first.problem();
  ASSERT_TRUE(second.start(29057));
  EXPECT_EQ(second.waitUntilPublished(5), "studio #2") << second.problem();

  // at(0) throws when nothing was found, which fails the test, where [0] would be undefined.
  EXPECT_EQ(named("studio").at(0).port, 29056);
  EXPECT_EQ(named("studio #2").at(0).port, 29057);
}

TEST_F(ServiceDiscovery, TheServiceIsPublishedAgainWhenTheDaemonComesBack) {
  ServicePublisher publisher(kType, "studio", {"v=1"});
  ASSERT_TRUE(publisher.start(29056));
  ASSERT_EQ(publisher.waitUntilPublished(5), "studio");

  avahi.stopDaemon();
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  // The publisher notices the loss in its own time, so its name is polled every 20 ms. After five
  // seconds the loop gives up and the check below fails.
  while (!publisher.publishedName().empty() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(publisher.publishedName(), "");
  // Browses directly, since named() would count the expected problem as a failure.
  BrowseResult without = browseServices(kType, 5);
  EXPECT_TRUE(without.services.empty());
  EXPECT_NE(without.problem, "");

  ASSERT_TRUE(avahi.startDaemon()) << avahi.skipReason;
  // There is no second start(): the publisher has to register again by itself.
  EXPECT_EQ(publisher.waitUntilPublished(10), "studio") << publisher.problem();
  EXPECT_EQ(named("studio").size(), 1u);
}

TEST(ServiceDiscoveryWithoutDaemon, BrowsingSaysWhyAtOnceAndPublishingWaits) {
  // Where a private bus would be, with none there.
  std::string nowhere = testing::PrivateAvahi::busAddressOfThisProcess();
  testing::ScopedEnvironment bus("DBUS_SYSTEM_BUS_ADDRESS", nowhere.c_str());

  auto started = std::chrono::steady_clock::now();
  BrowseResult result = browseServices(kType, 5);
  // The five seconds are browsing time for a working daemon and must not be waited out without
  // one.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
  EXPECT_TRUE(result.services.empty());
  EXPECT_NE(result.problem.find("not running"), std::string::npos) << result.problem;

  ServicePublisher publisher(kType, "studio", {"v=1"});
  // A missing daemon is no failure to start; problem() carries the reason in the meantime.
  EXPECT_TRUE(publisher.start(29056)) << publisher.problem();
  EXPECT_EQ(publisher.waitUntilPublished(0.2), "");
  EXPECT_NE(publisher.problem(), "");
  publisher.stop();
}

}  // namespace
}  // namespace service_discovery_test
}  // namespace vantle::platform
