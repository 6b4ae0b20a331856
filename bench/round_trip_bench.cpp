// What one request costs the request server beyond its answer: a client in this process that
// connects to the server's port, sends a small request and reads the reply, over and over, as
// each `vantle` run does once. The handler answers at once, so what is timed is the connection,
// the server's threads waking and handing the request on, and the reply's way back.
//
//   round_trip_bench [rounds] [reply bytes]
//
// Prints the median and the 10th and 90th percentiles of a round trip in microseconds, after
// 200 rounds to warm up. Run it under `taskset` with a few processors, as the app runs.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/message_port.hpp"
#include "platform/port_listener.hpp"
#include "platform/request_server.hpp"
#include "tests/support/sandbox.hpp"

namespace {

constexpr const char* kPortName = "vantle-bench.port";

double percentile(std::vector<double> values, double part) {
  std::sort(values.begin(), values.end());
  return values[static_cast<size_t>(part * static_cast<double>(values.size() - 1))];
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = argc > 1 ? std::atoi(argv[1]) : 2000;
  size_t replySize = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 64;
  if (rounds < 1) {
    std::fprintf(stderr, "usage: round_trip_bench [rounds] [reply bytes]\n");
    return 64;
  }
  vantle::testing::Sandbox sandbox;
  ::setenv("XDG_RUNTIME_DIR", sandbox.runtimeDir.c_str(), 1);
  vantle::platform::PortListenResult opened = vantle::platform::PortListener::open(kPortName);
  if (!opened.listener) {
    std::fprintf(stderr, "cannot listen: %s\n", opened.error.c_str());
    return 1;
  }
  const std::string reply(replySize, 'r');
  vantle::platform::PortFraming framing{
      [&](std::optional<std::string>, pid_t) -> std::optional<std::string> { return reply; }};
  vantle::platform::RequestServer server(opened.listener->takeSocket(), framing);
  if (auto error = server.start()) {
    std::fprintf(stderr, "cannot serve: %s\n", error->c_str());
    return 1;
  }

  const std::string request = R"({"command":"nope"})";
  std::vector<double> times;
  for (int i = -200; i < rounds; ++i) {
    auto started = std::chrono::steady_clock::now();
    vantle::platform::PortReply answer =
        vantle::platform::exchangeWithPort(kPortName, i, request, 5, 5);
    auto elapsed = std::chrono::steady_clock::now() - started;
    if (answer.status != 0 || !answer.data || answer.data->size() != replySize) {
      std::fprintf(stderr, "round %d failed (status %d)\n", i, answer.status);
      return 1;
    }
    if (i >= 0) times.push_back(std::chrono::duration<double, std::micro>(elapsed).count());
  }
  std::printf(
      "round trip: median %.1f us, 10th percentile %.1f, 90th %.1f (%d rounds, %zu-byte "
      "reply)\n",
      percentile(times, 0.5), percentile(times, 0.1), percentile(times, 0.9), rounds, replySize);
  return 0;
}
