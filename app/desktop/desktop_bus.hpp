// The desktop search on the session bus: vantle-app owns com.quietforge.Vantle.SearchProvider and
// serves GNOME Shell's search provider interface (org.gnome.Shell.SearchProvider2 at
// /com/quietforge/Vantle/SearchProvider) and KRunner's (org.kde.krunner1 at /runner) from it.
//
// The bus has a thread of its own, so that a pane's calls never wait behind the socket's
// requests nor hold them up; its searches read the index under the same shared lock as the
// socket's. sd-bus is linked into the app rather than loaded on first use: the app is a
// long-running service whose start-up time does not count, unlike the tool's.
#pragma once

#include <future>
#include <memory>
#include <string>
#include <thread>
#include <variant>

#include "app/desktop/desktop_search.hpp"
#include "platform/unique_fd.hpp"

namespace vantle::app {

inline constexpr const char* kDesktopBusName = "com.quietforge.Vantle.SearchProvider";
inline constexpr const char* kSearchProviderPath = "/com/quietforge/Vantle/SearchProvider";
inline constexpr const char* kRunnerPath = "/runner";

class DesktopBus {
 public:
  // Connects to the session bus, serves both interfaces and takes the name, then answers on its
  // own thread until destroyed. The error text when there is no session bus or the name is
  // another program's.
  static std::variant<std::unique_ptr<DesktopBus>, std::string> start(DesktopSearch& search);

  // Stops answering and lets the name go.
  ~DesktopBus();
  DesktopBus(const DesktopBus&) = delete;
  DesktopBus& operator=(const DesktopBus&) = delete;

 private:
  DesktopBus() = default;
  void serve(DesktopSearch& search, std::promise<std::string>& started);

  platform::UniqueFd stop_;
  std::thread thread_;
};

}  // namespace vantle::app
