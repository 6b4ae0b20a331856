// A stand-in desktop notification server (org.freedesktop.Notifications) on a test's bus,
// served on a thread: it lists the capabilities it is given, records what it is asked to show,
// and answers each notification as the test says.
#pragma once

#include <systemd/sd-bus.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace vantle::testing {

// allow and deny both send ActionInvoked with the notification's id and that word as the action
// key, close sends NotificationClosed instead, and none sends nothing after the reply, so the
// client hears no decision.
enum class NotificationReply { allow, deny, close, none };

// The actions are kept flat, as they came over the bus: an action's key and its label are two
// neighbouring entries, so two buttons make four strings.
struct ShownNotification {
  std::string summary;
  std::string body;
  std::vector<std::string> actions;
};

// org.freedesktop.Notifications, served on a thread: GetCapabilities lists `capabilities`;
// Notify records what it was asked to show and, after answering, sends the signal `reply` says
// for that notification; CloseNotification is counted.
class FakeNotifications {
 public:
  FakeNotifications(const std::string& address, std::vector<std::string> capabilities,
                    NotificationReply reply)
      : capabilities_(std::move(capabilities)), reply_(reply) {
    // The chain stops at the first call that fails. The object is added before the name is
    // requested, so a client that sees the name finds the object there.
    if (sd_bus_new(&bus_) < 0 || sd_bus_set_address(bus_, address.c_str()) < 0 ||
        sd_bus_set_bus_client(bus_, 1) < 0 || sd_bus_start(bus_) < 0 ||
        sd_bus_add_object_vtable(bus_, nullptr, "/org/freedesktop/Notifications",
                                 "org.freedesktop.Notifications", kVtable, this) < 0 ||
        sd_bus_request_name(bus_, "org.freedesktop.Notifications", 0) < 0) {
      // The destructor does not run when a constructor throws, so the connection is released here;
      // a null bus_ is accepted.
      sd_bus_flush_close_unref(bus_);
      throw std::runtime_error("the fake notification server could not get on the bus");
    }
    // Started last, so the setup calls above never share the connection with this thread.
    thread_ = std::thread([this] {
      while (!stop_) {
        // A positive result means something was handled and more may be queued, so the loop waits
        // only once the queue is drained.
        if (sd_bus_process(bus_, nullptr) > 0) continue;
        // The limit is in microseconds: an idle thread looks at stop_ again after about 20 ms.
        sd_bus_wait(bus_, 20'000);
      }
    });
  }
  ~FakeNotifications() {
    // The thread uses bus_ until it ends, so it is joined before the connection goes.
    stop_ = true;
    thread_.join();
    sd_bus_flush_close_unref(bus_);
  }

  std::vector<ShownNotification> shown() {
    std::lock_guard lock(mutex_);
    return shown_;
  }
  int closed() const { return closed_; }

 private:
  static int capabilities(sd_bus_message* call, void* data, sd_bus_error*) {
    auto* self = static_cast<FakeNotifications*>(data);
    sd_bus_message* reply = nullptr;
    sd_bus_message_new_method_return(call, &reply);
    // The call takes a null-terminated array of C strings. The pointers borrow from capabilities_,
    // which nothing changes after construction.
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
    // This moves the read position up to the actions array. The strings point into the message, so
    // they are copied into `shown` before the handler returns.
    sd_bus_message_read(call, "susss", &app, &replaces, &icon, &summary, &body);
    ShownNotification shown{summary, body, {}};
    char** actions = nullptr;
    // The array and each string in it are allocated for the caller, hence the two kinds of free;
    // the loop also accepts a null array.
    sd_bus_message_read_strv(call, &actions);
    for (char** a = actions; a && *a; ++a) {
      shown.actions.emplace_back(*a);
      free(*a);
    }
    free(actions);
    {
      // Recorded before the reply is sent, so a test whose Notify call has returned finds the
      // entry in shown().
      std::lock_guard lock(self->mutex_);
      self->shown_.push_back(shown);
    }
    const uint32_t id = 41;
    // Another program's notification answered first: it must not count.
    sd_bus_emit_signal(self->bus_, "/org/freedesktop/Notifications",
                       "org.freedesktop.Notifications", "ActionInvoked", "us", 7u, "allow");
    // Sent ahead of the signal below, so the client has learned id 41 by the time a signal names
    // it.
    int r = sd_bus_reply_method_return(call, "u", id);
    switch (self->reply_) {
      case NotificationReply::allow:
      case NotificationReply::deny:
        sd_bus_emit_signal(self->bus_, "/org/freedesktop/Notifications",
                           "org.freedesktop.Notifications", "ActionInvoked", "us", id,
                           self->reply_ == NotificationReply::allow ? "allow" : "deny");
        break;
      case NotificationReply::close:
        sd_bus_emit_signal(self->bus_, "/org/freedesktop/Notifications",
                           "org.freedesktop.Notifications", "NotificationClosed", "uu", id, 2u);
        break;
      case NotificationReply::none:
        break;
    }
    return r;
  }

  static int close(sd_bus_message* call, void* data, sd_bus_error*) {
    // Counted whatever id is passed. The counter is atomic because closed() reads it from the
    // test's thread without the mutex.
    ++static_cast<FakeNotifications*>(data)->closed_;
    return sd_bus_reply_method_return(call, "");
  }

  static constexpr sd_bus_vtable kVtable[] = {
      SD_BUS_VTABLE_START(0), SD_BUS_METHOD("GetCapabilities", "", "as", capabilities, 0),
      SD_BUS_METHOD("Notify", "susssasa{sv}i", "u", notify, 0),
      SD_BUS_METHOD("CloseNotification", "u", "", close, 0), SD_BUS_VTABLE_END};

  std::vector<std::string> capabilities_;
  NotificationReply reply_;
  sd_bus* bus_ = nullptr;
  std::atomic<bool> stop_{false};
  std::atomic<int> closed_{0};
  std::mutex mutex_;
  std::vector<ShownNotification> shown_;
  std::thread thread_;
};

}  // namespace vantle::testing
