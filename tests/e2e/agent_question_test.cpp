// The agent switch's question asked with a desktop notification: `vantle-app --open-url
// vantle://mcp/start` against a stand-in notification server on a session bus of the test's own,
// which shows the buttons or not and answers as the test says, and the preference it leaves.
#include <gtest/gtest.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "tests/e2e/vantle_run.hpp"
#include "tests/support/private_bus.hpp"

namespace vantle::e2e {
namespace agent_question_test {
namespace {

namespace fs = std::filesystem;

enum class Reply { allow, deny, close, none };

struct Shown {
  std::string summary;
  std::string body;
  std::vector<std::string> actions;
};

// org.freedesktop.Notifications, served on a thread: GetCapabilities lists `capabilities`;
// Notify records what it was asked to show and, after answering, sends the signal `reply` says
// for that notification; CloseNotification is counted.
class FakeNotifications {
 public:
  FakeNotifications(const std::string& address, std::vector<std::string> capabilities, Reply reply)
      : capabilities_(std::move(capabilities)), reply_(reply) {
    if (sd_bus_new(&bus_) < 0 || sd_bus_set_address(bus_, address.c_str()) < 0 ||
        sd_bus_set_bus_client(bus_, 1) < 0 || sd_bus_start(bus_) < 0 ||
        sd_bus_add_object_vtable(bus_, nullptr, "/org/freedesktop/Notifications",
                                 "org.freedesktop.Notifications", kVtable, this) < 0 ||
        sd_bus_request_name(bus_, "org.freedesktop.Notifications", 0) < 0) {
      sd_bus_flush_close_unref(bus_);
      throw std::runtime_error("the fake notification server could not get on the bus");
    }
    thread_ = std::thread([this] {
      while (!stop_) {
        if (sd_bus_process(bus_, nullptr) > 0) continue;
        sd_bus_wait(bus_, 20'000);
      }
    });
  }
  ~FakeNotifications() {
    stop_ = true;
    thread_.join();
    sd_bus_flush_close_unref(bus_);
  }

  std::vector<Shown> shown() {
    std::lock_guard lock(mutex_);
    return shown_;
  }
  int closed() const { return closed_; }

 private:
  static int capabilities(sd_bus_message* call, void* data, sd_bus_error*) {
    auto* self = static_cast<FakeNotifications*>(data);
    sd_bus_message* reply = nullptr;
    sd_bus_message_new_method_return(call, &reply);
    std::vector<char*> list;
    for (std::string& c : self->capabilities_) list.push_back(c.data());
    list.push_back(nullptr);
    sd_bus_message_append_strv(reply, list.data());
    int r = sd_bus_send(nullptr, reply, nullptr);
    sd_bus_message_unref(reply);
    return r;
  }

  static int notify(sd_bus_message* call, void* data, sd_bus_error*) {
    auto* self = static_cast<FakeNotifications*>(data);
    const char *app, *icon, *summary, *body;
    uint32_t replaces;
    sd_bus_message_read(call, "susss", &app, &replaces, &icon, &summary, &body);
    Shown shown{summary, body, {}};
    char** actions = nullptr;
    sd_bus_message_read_strv(call, &actions);
    for (char** a = actions; a && *a; ++a) {
      shown.actions.emplace_back(*a);
      free(*a);
    }
    free(actions);
    {
      std::lock_guard lock(self->mutex_);
      self->shown_.push_back(shown);
    }
    const uint32_t id = 41;
    // Another program's notification answered first: it must not count.
    sd_bus_emit_signal(self->bus_, "/org/freedesktop/Notifications",
                       "org.freedesktop.Notifications", "ActionInvoked", "us", 7u, "allow");
    int r = sd_bus_reply_method_return(call, "u", id);
    switch (self->reply_) {
      case Reply::allow:
      case Reply::deny:
        sd_bus_emit_signal(self->bus_, "/org/freedesktop/Notifications",
                           "org.freedesktop.Notifications", "ActionInvoked", "us", id,
                           self->reply_ == Reply::allow ? "allow" : "deny");
        break;
      case Reply::close:
        sd_bus_emit_signal(self->bus_, "/org/freedesktop/Notifications",
                           "org.freedesktop.Notifications", "NotificationClosed", "uu", id, 2u);
        break;
      case Reply::none:
        break;
    }
    return r;
  }

  static int close(sd_bus_message* call, void* data, sd_bus_error*) {
    ++static_cast<FakeNotifications*>(data)->closed_;
    return sd_bus_reply_method_return(call, "");
  }

  static constexpr sd_bus_vtable kVtable[] = {
      SD_BUS_VTABLE_START(0), SD_BUS_METHOD("GetCapabilities", "", "as", capabilities, 0),
      SD_BUS_METHOD("Notify", "susssasa{sv}i", "u", notify, 0),
      SD_BUS_METHOD("CloseNotification", "u", "", close, 0), SD_BUS_VTABLE_END};

  std::vector<std::string> capabilities_;
  Reply reply_;
  sd_bus* bus_ = nullptr;
  std::atomic<bool> stop_{false};
  std::atomic<int> closed_{0};
  std::mutex mutex_;
  std::vector<Shown> shown_;
  std::thread thread_;
};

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
    Reply reply;
    int status;
    std::string err;
    bool enabled;
  };
  for (const Case& c : std::vector<Case>{
           {Reply::allow, 0, "", true},
           {Reply::deny, 1, "vantle-app: agent changes were not allowed; nothing changed\n", false},
           {Reply::close, 1, "vantle-app: agent changes were not allowed; nothing changed\n",
            false},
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
  FakeNotifications server(bus->address(), {"body", "persistence"}, Reply::allow);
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
