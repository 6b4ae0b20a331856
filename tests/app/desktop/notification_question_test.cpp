// The notification question in process, against a stand-in notification server on a bus of the
// test's own: a click answers, another program's click does not, and no click in time is a no
// that takes the notification back.
#include "app/desktop/notification_question.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include "tests/support/fake_notifications.hpp"
#include "tests/support/private_bus.hpp"
#include "tests/support/sandbox.hpp"
#include "tests/support/scoped_environment.hpp"

namespace vantle::app {
namespace notification_question_test {
namespace {

using vantle::testing::FakeNotifications;
using vantle::testing::NotificationReply;

class NotificationQuestionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::access(vantle::testing::kBusDaemon, X_OK) != 0) GTEST_SKIP() << "no dbus-daemon";
    bus = std::make_unique<vantle::testing::PrivateBus>(folder.root + "/bus", folder.environment());
    address.emplace("DBUS_SESSION_BUS_ADDRESS", bus->address().c_str());
  }
  vantle::testing::Sandbox folder;
  std::unique_ptr<vantle::testing::PrivateBus> bus;
  std::optional<vantle::testing::ScopedEnvironment> address;
};

TEST_F(NotificationQuestionTest, OnlyAClickOnAllowOnThisNotificationIsAYes) {
  struct Case {
    NotificationReply reply;
    std::optional<bool> answer;
    int closed;
  };
  for (const Case& c : std::vector<Case>{
           {NotificationReply::allow, true, 0},
           {NotificationReply::deny, false, 0},
           {NotificationReply::close, false, 0},
           // The server's Allow for another notification came first; this one was never
           // clicked, and is taken back once the wait is over.
           {NotificationReply::none, false, 1},
       }) {
    FakeNotifications server(bus->address(), {"actions"}, c.reply);
    EXPECT_EQ(askByNotification("Allow?", 0.3), c.answer) << static_cast<int>(c.reply);
    EXPECT_EQ(server.shown().size(), 1u);
    // CloseNotification is sent without waiting for its reply.
    for (int i = 0; i < 50 && server.closed() < c.closed; ++i) usleep(10'000);
    EXPECT_EQ(server.closed(), c.closed) << static_cast<int>(c.reply);
  }
}

TEST_F(NotificationQuestionTest, NoButtonsOrNoServerLeaveTheQuestionToOthers) {
  {
    FakeNotifications server(bus->address(), {"body", "body-markup"}, NotificationReply::allow);
    EXPECT_EQ(askByNotification("Allow?", 0.3), std::nullopt);
    EXPECT_TRUE(server.shown().empty());
  }
  EXPECT_EQ(askByNotification("Allow?", 0.3), std::nullopt);
  vantle::testing::ScopedEnvironment noBus("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent");
  EXPECT_EQ(askByNotification("Allow?", 0.3), std::nullopt);
}

}  // namespace
}  // namespace notification_question_test
}  // namespace vantle::app
