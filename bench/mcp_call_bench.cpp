// What one MCP tool call costs inside a running `vantle mcp serve`, next to what the same
// command costs as a process of its own, both against the app's test double on a private socket.
//
// The server runs each tool's command line in-process, so a call pays for the exchange with the
// app and the JSON on both sides, but not for starting a program. The goal is an in-server call
// at least 20 times cheaper than a whole `vantle status --json` process (the command line that
// vantle_index_status runs). Calls and processes alternate so that machine noise falls on both.
//
// Two costs are measured for each: the wall time from request to answer, and the processor time
// of our own side (the server's, read from the kernel's exact run-time account before and after
// the call; the process's, from its resource usage when it is reaped). The wall time of both
// includes the double's answer, which starts a thread per connection, and the wake-ups of three
// processes on a shared machine; the processor time is what the tool itself spends. The goal is
// judged on the processor time; both ratios are printed. Beside them, for reference, the same
// costs of a `ping`, which the server answers without running a tool: the least any request
// costs it (reading, parsing, answering, and waking up for it). A missed goal is a result: the
// exit status is 0 whenever the measurement ran.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/sandbox.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using Json = nlohmann::json;

constexpr int kWarmUpRuns = 20;
constexpr double kGoalRatio = 20;
// Generous: a reply or a start that takes this long means something is broken, not slow.
constexpr int kWaitMilliseconds = 30000;

// What the double answers to every request: a status with one indexed scope, so that
// `status --json` has something to encode.
constexpr const char* kStatusReply =
    R"({"status":"Home: 1234 files, idle","state":"idle","indexCount":1234,)"
    R"("scopes":[{"name":"Home","rawValue":"home","enabled":true,"indexed":true,)"
    R"("indexing":false,"count":1234,"lastIndexedAt":1.5}]})";

std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> result;
  for (std::string& text : texts) result.push_back(text.data());
  result.push_back(nullptr);
  return result;
}

[[noreturn]] void failWith(const std::string& what) {
  throw std::runtime_error(what + ": " + std::strerror(errno));
}

// A child process with pipes to its standard input and from its standard output; its standard
// error goes to /dev/null. Killed and reaped when it goes out of scope.
class Child {
 public:
  Child(std::vector<std::string> argv, std::vector<std::string> environment) {
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) failWith("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    auto args = pointers(argv);
    auto env = pointers(environment);
    int spawned = posix_spawn(&pid_, argv[0].c_str(), &actions, nullptr, args.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    input_ = in[1];
    output_ = out[0];
    if (spawned != 0) {
      pid_ = -1;
      errno = spawned;
      failWith("cannot start " + argv[0]);
    }
  }

  ~Child() {
    ::close(input_);
    ::close(output_);
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }

  pid_t pid() const { return pid_; }

  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  void writeLine(const std::string& line) {
    std::string bytes = line + "\n";
    size_t done = 0;
    while (done < bytes.size()) {
      ssize_t wrote = ::write(input_, bytes.data() + done, bytes.size() - done);
      if (wrote < 0 && errno == EINTR) continue;
      if (wrote <= 0) failWith("writing to the child");
      done += static_cast<size_t>(wrote);
    }
  }

  // The next line of the child's output, without its newline. Throws when the output ends or
  // nothing comes for kWaitMilliseconds.
  std::string readLine() {
    while (true) {
      size_t newline = buffer_.find('\n');
      if (newline != std::string::npos) {
        std::string line = buffer_.substr(0, newline);
        buffer_.erase(0, newline + 1);
        return line;
      }
      pollfd entry{output_, POLLIN, 0};
      int ready = ::poll(&entry, 1, kWaitMilliseconds);
      if (ready < 0 && errno == EINTR) continue;
      if (ready == 0) throw std::runtime_error("no reply within the time allowed");
      char chunk[65536];
      ssize_t got = ::read(output_, chunk, sizeof chunk);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) throw std::runtime_error("the child's output ended");
      buffer_.append(chunk, static_cast<size_t>(got));
    }
  }

 private:
  pid_t pid_ = -1;
  int input_ = -1;
  int output_ = -1;
  std::string buffer_;
};

// The processor time a running process has had so far, in microseconds: the first field of
// /proc/PID/schedstat, which the scheduler keeps in nanoseconds.
double processorMicros(pid_t pid) {
  std::string file = "/proc/" + std::to_string(pid) + "/schedstat";
  FILE* stat = std::fopen(file.c_str(), "r");
  if (stat == nullptr) failWith("cannot read " + file);
  unsigned long long nanoseconds = 0;
  int read = std::fscanf(stat, "%llu", &nanoseconds);
  std::fclose(stat);
  if (read != 1) throw std::runtime_error("cannot read " + file);
  return static_cast<double>(nanoseconds) / 1000.0;
}

struct Cost {
  double wallMicros = 0;
  double processorMicros = 0;
};

// One `vantle status --json` from spawn to exit; its output is thrown away.
Cost timeOneProcess(char** environment) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::string program = VANTLE_BINARY, command = "status", json = "--json";
  char* argv[] = {program.data(), command.data(), json.data(), nullptr};
  Clock::time_point start = Clock::now();
  pid_t pid = 0;
  int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environment);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    errno = spawned;
    failWith("cannot start " + program);
  }
  int status = 0;
  rusage usage{};
  while (::wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  Clock::duration elapsed = Clock::now() - start;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    throw std::runtime_error("vantle status --json failed (wait status " + std::to_string(status) +
                             ")");
  }
  auto micros = [](const timeval& time) { return time.tv_sec * 1e6 + time.tv_usec; };
  return {std::chrono::duration<double, std::micro>(elapsed).count(),
          micros(usage.ru_utime) + micros(usage.ru_stime)};
}

// Asks the server and returns its reply to request `id`, which must be a result.
Json exchange(Child& server, const Json& request) {
  server.writeLine(request.dump());
  Json reply = Json::parse(server.readLine(), nullptr, /*allow_exceptions=*/false);
  if (!reply.is_object() || reply.value("id", Json()) != request["id"] ||
      !reply.contains("result")) {
    throw std::runtime_error("unexpected reply to " + request.dump() + ": " + reply.dump());
  }
  return reply["result"];
}

Json indexStatusCall(int id) {
  return {{"jsonrpc", "2.0"},
          {"id", id},
          {"method", "tools/call"},
          {"params", {{"name", "vantle_index_status"}, {"arguments", Json::object()}}}};
}

// A tool result that is an error, or that is not the status the double gave, means the call
// did not do the work being measured.
void checkStatusResult(const Json& result) {
  if (result.value("isError", false)) {
    throw std::runtime_error("vantle_index_status failed: " + result.dump());
  }
  std::string text = result.at("content").at(0).at("text").get<std::string>();
  Json status = Json::parse(text);
  if (status.value("indexCount", 0) != 1234) {
    throw std::runtime_error("vantle_index_status did not show the double's status: " + text);
  }
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

int measure(int runs) {
  vantle::testing::Sandbox sandbox;
  std::vector<std::string> variables = sandbox.environment();

  Child app({VANTLE_DOUBLE, "--socket", sandbox.portPath(), "--json", kStatusReply}, variables);
  // The double says so on its output once its socket accepts connections.
  if (app.readLine().rfind("listening on ", 0) != 0) {
    throw std::runtime_error("the test double did not start");
  }

  Child server({VANTLE_BINARY, "mcp", "serve"}, variables);
  exchange(server, {{"jsonrpc", "2.0"},
                    {"id", 0},
                    {"method", "initialize"},
                    {"params",
                     {{"protocolVersion", "2025-06-18"},
                      {"capabilities", Json::object()},
                      {"clientInfo", {{"name", "mcp_call_bench"}, {"version", "1"}}}}}});
  server.writeLine(R"({"jsonrpc":"2.0","method":"notifications/initialized"})");

  std::vector<char*> environment = pointers(variables);
  // One request to the server and its reply, timed; the reply must be the result for `id`.
  auto timeOneRequest = [&server](const Json& request, Json& result) {
    int id = request["id"].get<int>();
    std::string line = request.dump();
    double processorBefore = processorMicros(server.pid());
    Clock::time_point start = Clock::now();
    server.writeLine(line);
    std::string replyLine = server.readLine();
    Clock::duration elapsed = Clock::now() - start;
    double processorAfter = processorMicros(server.pid());
    Json reply = Json::parse(replyLine, nullptr, /*allow_exceptions=*/false);
    if (!reply.is_object() || reply.value("id", -1) != id || !reply.contains("result")) {
      throw std::runtime_error("unexpected reply to request " + std::to_string(id) + ": " +
                               replyLine);
    }
    result = std::move(reply["result"]);
    return Cost{std::chrono::duration<double, std::micro>(elapsed).count(),
                processorAfter - processorBefore};
  };
  std::vector<Cost> calls, pings, processes;
  for (int i = 1; i <= kWarmUpRuns + runs; ++i) {
    Json result;
    Cost call = timeOneRequest(indexStatusCall(2 * i), result);
    checkStatusResult(result);
    Cost ping = timeOneRequest({{"jsonrpc", "2.0"}, {"id", 2 * i + 1}, {"method", "ping"}}, result);
    Cost process = timeOneProcess(environment.data());
    if (i <= kWarmUpRuns) continue;
    calls.push_back(call);
    pings.push_back(ping);
    processes.push_back(process);
  }

  auto report = [runs, &calls, &pings, &processes](const char* what, double Cost::*cost) {
    auto medianOf = [cost](const std::vector<Cost>& costs) {
      std::vector<double> values;
      for (const Cost& one : costs) values.push_back(one.*cost);
      return median(values);
    };
    double call = medianOf(calls), process = medianOf(processes);
    std::printf("%s, median of %d:\n", what, runs);
    std::printf("  in-server vantle_index_status call: %9.1f us\n", call);
    std::printf("  vantle status --json process:       %9.1f us\n", process);
    std::printf("  ratio (process / in-server): %.1f\n", process / call);
    std::printf("  (a ping, which runs no tool:        %9.1f us)\n", medianOf(pings));
    return process / call;
  };
  report("wall time, request to answer", &Cost::wallMicros);
  double ratio = report("processor time of the tool", &Cost::processorMicros);
  std::printf("goal: in-server call at least %.0f times cheaper in processor time: %s\n",
              kGoalRatio, ratio >= kGoalRatio ? "met" : "not met");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  int runs = argc > 1 ? std::atoi(argv[1]) : 300;
  if (runs < 1) {
    std::fprintf(stderr, "usage: mcp_call_bench [runs]\n");
    return 64;
  }
  // A server that dies mid-run must end the benchmark with a message, not a silent SIGPIPE.
  ::signal(SIGPIPE, SIG_IGN);
  try {
    return measure(runs);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "mcp_call_bench: %s\n", error.what());
    return 1;
  }
}
