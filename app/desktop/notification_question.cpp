// A yes-or-no question as a desktop notification with two buttons.
//
// The signals are subscribed to before the notification is sent: a click may come back before
// Notify's reply does, and sd-bus keeps such a signal queued until the loop below reads it. Each
// signal names the notification it is about, so another program's notifications, whose signals
// go to every listener, are passed over.
#include "app/desktop/notification_question.hpp"

#include <systemd/sd-bus.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string_view>
#include <vector>

#include "app/desktop/bus_connection.hpp"

namespace vantle::app {
namespace {

constexpr const char* kService = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
constexpr const char* kInterface = "org.freedesktop.Notifications";
constexpr const char* kAllow = "allow";
constexpr const char* kDeny = "deny";

struct Waiting {
  uint32_t id = 0;                                 // 0 until Notify has answered
  std::vector<std::pair<uint32_t, bool>> answers;  // by notification, as the signals came
};

int actionInvoked(sd_bus_message* signal, void* data, sd_bus_error*) {
  uint32_t id = 0;
  const char* action = nullptr;
  if (sd_bus_message_read(signal, "us", &id, &action) < 0) return 0;
  static_cast<Waiting*>(data)->answers.emplace_back(id, std::string_view(action) == kAllow);
  return 0;
}

int notificationClosed(sd_bus_message* signal, void* data, sd_bus_error*) {
  uint32_t id = 0;
  uint32_t reason = 0;
  if (sd_bus_message_read(signal, "uu", &id, &reason) < 0) return 0;
  static_cast<Waiting*>(data)->answers.emplace_back(id, false);
  return 0;
}

bool offersActions(sd_bus* bus) {
  sd_bus_error error = SD_BUS_ERROR_NULL;
  sd_bus_message* reply = nullptr;
  int r =
      sd_bus_call_method(bus, kService, kPath, kInterface, "GetCapabilities", &error, &reply, "");
  sd_bus_error_free(&error);
  char** capabilities = nullptr;
  if (r >= 0) r = sd_bus_message_read_strv(reply, &capabilities);
  sd_bus_message_unref(reply);
  bool actions = false;
  for (char** c = capabilities; r >= 0 && c != nullptr && *c != nullptr; ++c) {
    actions = actions || std::string_view(*c) == "actions";
    std::free(*c);
  }
  std::free(capabilities);
  return actions;
}

}  // namespace

std::optional<bool> askByNotification(const std::string& question, double seconds) {
  sd_bus* opened = nullptr;
  if (sd_bus_open_user(&opened) < 0) return std::nullopt;
  BusConnection bus(opened);
  if (!offersActions(bus.get())) return std::nullopt;

  Waiting waiting;
  if (sd_bus_match_signal(bus.get(), nullptr, kService, kPath, kInterface, "ActionInvoked",
                          actionInvoked, &waiting) < 0 ||
      sd_bus_match_signal(bus.get(), nullptr, kService, kPath, kInterface, "NotificationClosed",
                          notificationClosed, &waiting) < 0) {
    return std::nullopt;
  }
  sd_bus_error error = SD_BUS_ERROR_NULL;
  sd_bus_message* reply = nullptr;
  // Urgency critical (2): the question stays on screen until it is answered.
  int r = sd_bus_call_method(bus.get(), kService, kPath, kInterface, "Notify", &error, &reply,
                             "susssasa{sv}i", "Vantle", 0u, "dialog-question",
                             "Allow AI agent changes?", question.c_str(), 4, kAllow, "Allow", kDeny,
                             "Don't Allow", 1, "urgency", "y", 2, 0);
  sd_bus_error_free(&error);
  if (r >= 0) r = sd_bus_message_read(reply, "u", &waiting.id);
  sd_bus_message_unref(reply);
  if (r < 0) return std::nullopt;

  auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (true) {
    for (const auto& [id, allowed] : waiting.answers) {
      if (id == waiting.id) return allowed;
    }
    r = sd_bus_process(bus.get(), nullptr);
    if (r < 0) return false;  // the bus went away before an answer
    if (r > 0) continue;
    auto left = std::chrono::duration_cast<std::chrono::microseconds>(
        until - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    sd_bus_wait(bus.get(), static_cast<uint64_t>(left.count()));
  }
  sd_bus_call_method(bus.get(), kService, kPath, kInterface, "CloseNotification", nullptr, nullptr,
                     "u", waiting.id);
  return false;
}

}  // namespace vantle::app
