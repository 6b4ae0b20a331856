// Whether the machine runs on battery, asked of a stand-in for UPower on a private bus that the
// test starts (a dbus-daemon of its own) and points DBUS_SYSTEM_BUS_ADDRESS at.
#include "platform/power_source.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>

#include "platform/unique_fd.hpp"
#include "tests/support/sandbox.hpp"
#include "tests/support/scoped_environment.hpp"

// Asks whether the machine is on battery while a private bus daemon stands in for the system bus
// and a small service answers as UPower. A test starts the daemon, points the environment at the
// address it printed, and then puts the service on the bus if it wants one. The service runs on
// its own thread because the query blocks the test's thread while waiting for a reply. Locals are
// destroyed in reverse order, so the service leaves before its daemon is stopped.
extern char** environ;

namespace vantle::platform {
namespace power_source_test {
namespace {

constexpr const char* kDaemon = "/usr/bin/dbus-daemon";

// A bus daemon with the session's rules (anyone of this user may own any name) on a socket in
// `folder`, until the end of the test.
class PrivateBus {
 public:
  // Starts the daemon with its standard output on a pipe and blocks until it has printed its
  // address line. Clients can therefore connect as soon as the constructor returns.
  explicit PrivateBus(const std::string& folder) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    UniqueFd readEnd(fds[0]);
    UniqueFd writeEnd(fds[1]);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The pipe ends are close-on-exec, but the copy made by dup2 is not, so the daemon keeps just
    // its standard output.
    posix_spawn_file_actions_adddup2(&actions, writeEnd.get(), STDOUT_FILENO);
    // It says it cannot raise its descriptor limit, which does not matter here.
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::string listen = "--address=unix:path=" + folder + "/system_bus_socket";
    // With --nofork the daemon stays the process that was spawned, so pid_ is the right one to
    // signal and wait for.
    const char* argv[] = {kDaemon,        "--session",         "--nofork", "--nopidfile",
                          listen.c_str(), "--print-address=1", nullptr};
    const int failed =
        posix_spawn(&pid_, kDaemon, &actions, nullptr, const_cast<char* const*>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns the error number itself instead of setting errno.
    if (failed != 0) throw std::runtime_error("dbus-daemon did not start");
    // Our copy of the write end has to close first. Otherwise a daemon that died without printing
    // would leave the read below waiting forever instead of seeing the end of the pipe.
    writeEnd.reset();
    char byte;
    while (::read(readEnd.get(), &byte, 1) == 1 && byte != '\n') address += byte;
    if (address.empty()) throw std::runtime_error("dbus-daemon gave no address");
  }
  ~PrivateBus() {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
  // A copy would signal and wait for the same process twice.
  PrivateBus(const PrivateBus&) = delete;
  PrivateBus& operator=(const PrivateBus&) = delete;

  std::string address;

 private:
  pid_t pid_ = -1;
};

int getOnBattery(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* data,
                 sd_bus_error*) {
  // The D-Bus type "b" is read from the variable arguments as an int, hence 1 or 0. The data
  // pointer is the onBattery address given with the vtable, as the property's offset is 0.
  return sd_bus_message_append(reply, "b", static_cast<std::atomic<bool>*>(data)->load() ? 1 : 0);
}

const sd_bus_vtable kUPower[] = {SD_BUS_VTABLE_START(0),
                                 SD_BUS_PROPERTY("OnBattery", "b", getOnBattery, 0, 0),
                                 SD_BUS_VTABLE_END};

// UPower's OnBattery, served on a thread from `onBattery`, which the test flips.
class FakeUPower {
 public:
  explicit FakeUPower(const std::string& address) {
    // The chain stops at the first failure. Address and client mode must be set before the start,
    // and the name is requested here so that it is owned before a test asks.
    if (sd_bus_new(&bus_) < 0 || sd_bus_set_address(bus_, address.c_str()) < 0 ||
        sd_bus_set_bus_client(bus_, 1) < 0 || sd_bus_start(bus_) < 0 ||
        sd_bus_add_object_vtable(bus_, nullptr, "/org/freedesktop/UPower", "org.freedesktop.UPower",
                                 kUPower, &onBattery) < 0 ||
        sd_bus_request_name(bus_, "org.freedesktop.UPower", 0) < 0) {
      // A destructor does not run when its constructor throws, so the connection is released here.
      sd_bus_flush_close_unref(bus_);
      throw std::runtime_error("the fake UPower could not get on the bus");
    }
    thread_ = std::thread([this] {
      while (!stop_) {
        // A positive result means something was handled and more may be queued, so it waits only
        // when there is nothing left to do.
        if (sd_bus_process(bus_, nullptr) > 0) continue;
        // The timeout is in microseconds: 20 ms, which bounds how long the thread takes to notice
        // stop_.
        sd_bus_wait(bus_, 20'000);
      }
    });
  }
  ~FakeUPower() {
    stop_ = true;
    // The connection is not made for use by two threads at once, so the thread must have ended
    // before it is closed.
    thread_.join();
    sd_bus_flush_close_unref(bus_);
  }
  FakeUPower(const FakeUPower&) = delete;
  FakeUPower& operator=(const FakeUPower&) = delete;

  // Atomic because the test writes it while the bus thread reads it.
  std::atomic<bool> onBattery{false};

 private:
  sd_bus* bus_ = nullptr;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

class PowerSourceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::access(kDaemon, X_OK) != 0) GTEST_SKIP() << "no " << kDaemon;
  }
  testing::Sandbox folder;
};

TEST_F(PowerSourceTest, FollowsUPowersOnBatteryAtEveryCall) {
  PrivateBus bus(folder.root);
  testing::ScopedEnvironment address("DBUS_SYSTEM_BUS_ADDRESS", bus.address.c_str());
  FakeUPower upower(bus.address);
  EXPECT_FALSE(onBattery());
  upower.onBattery = true;
  EXPECT_TRUE(onBattery());
  EXPECT_TRUE(onBattery());
  upower.onBattery = false;
  EXPECT_FALSE(onBattery());
}

TEST_F(PowerSourceTest, WithoutUPowerOrWithoutABusTheMachineCountsAsOnMains) {
  PrivateBus bus(folder.root);
  {
    testing::ScopedEnvironment address("DBUS_SYSTEM_BUS_ADDRESS", bus.address.c_str());
    // The bus answers here but nobody owns the UPower name; below, the address leads to no socket
    // at all. Both must give false rather than an error.
    EXPECT_FALSE(onBattery());
  }
  const std::string nowhere = "unix:path=" + folder.root + "/no_bus_here";
  testing::ScopedEnvironment address("DBUS_SYSTEM_BUS_ADDRESS", nowhere.c_str());
  EXPECT_FALSE(onBattery());
}

}  // namespace
}  // namespace power_source_test
}  // namespace vantle::platform
