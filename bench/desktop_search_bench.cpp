// The desktop search's answer time: GetInitialResultSet over the session bus, as GNOME Shell's
// overview calls it, beside the same search (the same words, the same ten results) sent over the
// app's socket, against the running vantle-app. Prints the medians, their ratio, and whether the
// bus's median meets the goal: the desktops drop a provider that answers late, and 50 ms is well
// inside what either waits.
//
//   desktop_search_bench WORD [RUNS]   (DBUS_SESSION_BUS_ADDRESS and XDG_RUNTIME_DIR of the app)
#include <systemd/sd-bus.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "link/records.hpp"
#include "link/transport.hpp"

namespace {

using Clock = std::chrono::steady_clock;

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

double millisecondsSince(Clock::time_point started) {
  return std::chrono::duration<double, std::milli>(Clock::now() - started).count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: desktop_search_bench WORD [RUNS]\n");
    return 64;
  }
  const char* word = argv[1];
  int runs = argc > 2 ? std::atoi(argv[2]) : 25;
  if (runs < 1) runs = 25;

  sd_bus* bus = nullptr;
  if (sd_bus_open_user(&bus) < 0) {
    std::fprintf(stderr, "desktop_search_bench: no session bus\n");
    return 1;
  }
  std::vector<double> overBus;
  size_t busResults = 0;
  // One call first: the connection's first round trip and the app's first search warm up.
  for (int run = 0; run <= runs; ++run) {
    sd_bus_message* call = nullptr;
    sd_bus_message* reply = nullptr;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    auto started = Clock::now();
    int r = sd_bus_message_new_method_call(
        bus, &call, "com.quietforge.Vantle.SearchProvider", "/com/quietforge/Vantle/SearchProvider",
        "org.gnome.Shell.SearchProvider2", "GetInitialResultSet");
    if (r >= 0)
      r = sd_bus_message_append_strv(call,
                                     std::vector<char*>{const_cast<char*>(word), nullptr}.data());
    if (r >= 0) r = sd_bus_call(bus, call, 5'000'000, &error, &reply);
    char** ids = nullptr;
    if (r >= 0) r = sd_bus_message_read_strv(reply, &ids);
    double took = millisecondsSince(started);
    if (r < 0) {
      std::fprintf(stderr, "desktop_search_bench: GetInitialResultSet failed: %s\n",
                   error.message ? error.message : "no answer");
      return 1;
    }
    busResults = 0;
    for (char** id = ids; id != nullptr && *id != nullptr; ++id, ++busResults) std::free(*id);
    std::free(ids);
    sd_bus_message_unref(call);
    sd_bus_message_unref(reply);
    sd_bus_error_free(&error);
    if (run > 0) overBus.push_back(took);
  }
  sd_bus_flush_close_unref(bus);

  vantle::link::VantleRequest request;
  request.command = vantle::link::VantleCommand::search;
  request.query = word;
  request.maxResults = 10;
  const std::string bytes = vantle::link::encodeRequest(request);
  std::vector<double> overSocket;
  size_t socketResults = 0;
  for (int run = 0; run <= runs; ++run) {
    auto started = Clock::now();
    auto reply = vantle::link::portRequest(bytes, vantle::link::kSendTimeout, 10);
    double took = millisecondsSince(started);
    auto response = vantle::link::decodeResponse(reply.value_or(""));
    if (!response || !response->results) {
      std::fprintf(stderr, "desktop_search_bench: the socket's search gave no results\n");
      return 1;
    }
    socketResults = response->results->size();
    if (run > 0) overSocket.push_back(took);
  }

  double bus_ms = median(overBus);
  double socket_ms = median(overSocket);
  std::printf("Desktop search of \"%s\" (median of %d calls each, after one to warm up)\n", word,
              runs);
  std::printf("  %-46s %9.2f ms   (%zu results)\n", "GetInitialResultSet over the session bus",
              bus_ms, busResults);
  std::printf("  %-46s %9.2f ms   (%zu results)\n", "the same search over the socket", socket_ms,
              socketResults);
  std::printf("  %-46s %9.2f\n", "ratio of the bus to the socket", bus_ms / socket_ms);
  std::printf("  %-46s %s\n", "goal: the bus's median at most 50 ms",
              bus_ms <= 50 ? "met" : "not met");
  return 0;
}
