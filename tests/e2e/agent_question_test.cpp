// The agent switch's question asked with a desktop notification: `vantle-app --open-url
// vantle://mcp/start` against a stand-in notification server on a session bus of the test's own,
// which shows the buttons or not and answers as the test says, and the preference it leaves.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "tests/e2e/vantle_run.hpp"
#include "tests/support/fake_notifications.hpp"
#include "tests/support/private_bus.hpp"

namespace vantle::e2e {
namespace agent_question_test {
namespace {

namespace fs = std::filesystem;
using testing::FakeNotifications;
using testing::NotificationReply;

class AgentQuestionTest : public VantleTest {
 protected:
  std::unique_ptr<testing::PrivateBus> bus;

  void SetUp() override {
    if (::access(testing::kBusDaemon, X_OK) != 0) GTEST_SKIP() << "no dbus-daemon";
    bus =
        std::make_unique<testing::PrivateBus>(sandbox.root + "/session-bus", sandbox.environment());
  }

  // `vantle-app --open-url vantle://mcp/start` with no display (so no dialog can ask), as the
  // agent's request runs it.
  testing::ProcessResult start() {
    return testing::runProcess({VANTLE_APP, "--open-url", "vantle://mcp/start"},
                               sandbox.environment({bus->environmentEntry()}), sandbox.home, 30);
  }

  nlohmann::json preferences() const {
    std::ifstream in(sandbox.configHome + "/com.quietforge.Vantle/preferences.json");
    if (!in) return nullptr;
    return nlohmann::json::parse(in, nullptr, false);
  }
};

TEST_F(AgentQuestionTest, TheNotificationsButtonsAnswer) {
  struct Case {
    NotificationReply reply;
    int status;
    std::string err;
    bool enabled;
  };
  for (const Case& c : std::vector<Case>{
           {NotificationReply::allow, 0, "", true},
           {NotificationReply::deny, 1,
            "vantle-app: agent changes were not allowed; nothing changed\n", false},
           {NotificationReply::close, 1,
            "vantle-app: agent changes were not allowed; nothing changed\n", false},
       }) {
    fs::remove_all(sandbox.configHome + "/com.quietforge.Vantle");
    FakeNotifications server(bus->address(), {"body", "actions"}, c.reply);
    testing::ProcessResult result = start();
    EXPECT_EQ(result.status, c.status) << static_cast<int>(c.reply);
    EXPECT_EQ(result.err, c.err);
    auto shown = server.shown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].summary, "Allow AI agent changes?");
    EXPECT_NE(shown[0].body.find("An AI agent asks to change Vantle"), std::string::npos);
    EXPECT_EQ(shown[0].actions,
              (std::vector<std::string>{"allow", "Allow", "deny", "Don't Allow"}));
    nlohmann::json saved = preferences();
    bool enabled = saved.is_object() && saved.value("mcpEnabled", false);
    EXPECT_EQ(enabled, c.enabled);
  }
}

TEST_F(AgentQuestionTest, WithoutButtonsNothingIsShownAndTheDialogsAreLeftToAsk) {
  FakeNotifications server(bus->address(), {"body", "persistence"}, NotificationReply::allow);
  testing::ProcessResult result = start();
  // The dialogs ask instead; with no display in the test none can, so nobody was asked, and
  // no notification was shown.
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(result.err.find("nobody could be asked"), std::string::npos) << result.err;
  EXPECT_TRUE(server.shown().empty());
  EXPECT_FALSE(preferences().is_object() && preferences().value("mcpEnabled", false));
}

TEST_F(AgentQuestionTest, NoNotificationServerMeansNobodyToAskWithoutADesktop) {
  testing::ProcessResult result = start();
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(result.err.find("nobody could be asked"), std::string::npos) << result.err;
}

}  // namespace
}  // namespace agent_question_test
}  // namespace vantle::e2e
