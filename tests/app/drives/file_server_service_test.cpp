// The File server's publisher, through an Avahi daemon of the test's own: found under this
// computer's host name with the version the discovery looks for.
#include "app/drives/file_server_service.hpp"

#include <gtest/gtest.h>
#include <limits.h>
#include <unistd.h>

#include "tests/support/private_avahi.hpp"
#include "tests/support/sandbox.hpp"

namespace vantle::app {
namespace file_server_service_test {
namespace {

TEST(FileServerService, IsPublishedUnderTheHostNameWithItsVersion) {
  testing::Sandbox sandbox;
  testing::PrivateAvahi avahi(sandbox.root);
  if (!avahi.skipReason.empty()) GTEST_SKIP() << avahi.skipReason;
  char host[HOST_NAME_MAX + 1] = {};
  ASSERT_EQ(::gethostname(host, sizeof host - 1), 0);

  platform::ServicePublisher publisher = fileServerPublisher();
  ASSERT_TRUE(publisher.start(29056));
  ASSERT_EQ(publisher.waitUntilPublished(5), host) << publisher.problem();
  auto browsed = platform::browseServices(kFileServerServiceType, 5);
  ASSERT_EQ(browsed.services.size(), 1u) << browsed.problem;
  EXPECT_EQ(browsed.services[0].name, host);
  EXPECT_EQ(browsed.services[0].port, 29056);
  EXPECT_EQ(browsed.services[0].txt, std::vector<std::string>{kFileServerVersionText});
}

}  // namespace
}  // namespace file_server_service_test
}  // namespace vantle::app
