// The request server against real clients: the message-port client of the command-line tool, and
// raw sockets that send what a careless or hostile client would.
#include "platform/request_server.hpp"

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/message_port.hpp"
#include "platform/port_listener.hpp"
#include "platform/tcp_listener.hpp"
#include "tests/platform/socket_client.hpp"
#include "tests/support/sandbox.hpp"
#include "tests/support/scoped_environment.hpp"

namespace vantle::platform {
namespace request_server_test {
namespace {

using test::connectLoopback;
using test::connectUnix;
using test::kPatience;
using test::portFrame;
using test::readUntilClosed;
using test::sendBytes;

constexpr const char* kPortName = "vantle-test.port";
constexpr uid_t kNobody = 65534;
// More than any socket buffer holds, loopback TCP's included.
constexpr size_t kLargeReply = 16u * 1024 * 1024;

// What the handlers were asked, across worker threads.
class Recorder {
 public:
  void add(std::optional<std::string> request) {
    std::lock_guard lock(mutex_);
    requests_.push_back(std::move(request));
  }
  std::vector<std::optional<std::string>> requests() {
    std::lock_guard lock(mutex_);
    return requests_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::optional<std::string>> requests_;
};

class RequestServerTest : public ::testing::Test {
 protected:
  // Generous, so that only the tests about time-outs ever run into one.
  static RequestServerOptions patientOptions() {
    RequestServerOptions options;
    options.readTimeout = 120;
    return options;
  }

  // Serves the local port in the sandbox. The default handler records the request and echoes
  // it, except that two requests ask for the two empty replies and one for a large reply, and
  // "no data" is answered in words, so each direction of the no-data/zero-bytes distinction
  // shows on its own.
  void servePort(RequestServerOptions options = patientOptions(),
                 size_t maxDataSize = PortFraming{}.maxDataSize) {
    PortListenResult opened = PortListener::open(kPortName);
    ASSERT_TRUE(opened.listener) << opened.error;
    portListener.emplace(std::move(*opened.listener));
    PortFraming framing{
        [this](std::optional<std::string> data, pid_t) { return echo(std::move(data)); },
        maxDataSize};
    startServer(std::make_unique<RequestServer>(portListener->takeSocket(), framing, options));
  }

  std::optional<std::string> echo(std::optional<std::string> data) {
    recorder.add(data);
    if (!data) return std::string("(no data)");
    if (*data == "reply:none") return std::nullopt;
    if (*data == "reply:empty") return std::string();
    if (*data == "reply:large") return std::string(kLargeReply, 'L');
    return data;
  }

  // Serves lines on a free loopback port; the answer names the line it answers, except that
  // "large" gets a large answer.
  void serveLines(RequestServerOptions options = patientOptions(),
                  size_t maxLineSize = LineFraming{}.maxLineSize) {
    TcpListenResult opened = listenOnLoopback(0);
    ASSERT_TRUE(opened.socket) << opened.error;
    tcpPort = opened.port;
    LineFraming framing{[this](std::string line) {
                          recorder.add(line);
                          if (line == "large") return std::string(kLargeReply, 'L');
                          return "answer to " + line + "\n";
                        },
                        maxLineSize};
    startServer(std::make_unique<RequestServer>(std::move(opened.socket), framing, options));
  }

  void startServer(std::unique_ptr<RequestServer> created) {
    server = std::move(created);
    std::optional<std::string> error = server->start();
    ASSERT_FALSE(error) << *error;
  }

  PortReply exchange(int32_t id, const std::optional<std::string>& data) {
    return exchangeWithPort(kPortName, id, data, kPatience, kPatience);
  }

  testing::Sandbox sandbox;
  testing::ScopedEnvironment runtime{"XDG_RUNTIME_DIR", sandbox.runtimeDir.c_str()};
  Recorder recorder;
  std::optional<PortListener> portListener;
  uint16_t tcpPort = 0;
  std::unique_ptr<RequestServer> server;  // declared last: stops before the listener goes
};

TEST_F(RequestServerTest, AnswersWithTheRequestsIdAndKeepsNoDataApartFromEmpty) {
  servePort();
  struct Case {
    int32_t id;
    std::optional<std::string> request;
    std::optional<std::string> reply;
  };
  const std::string binary("\0\xff\n\x01", 4);
  const std::string large(3 * 1024 * 1024 + 7, 'x');
  const std::vector<Case> cases = {
      {0, "hello", "hello"},  {-1, std::nullopt, "(no data)"},
      {INT32_MIN, "", ""},    {INT32_MAX, "reply:none", std::nullopt},
      {7, "reply:empty", ""}, {42, binary, binary},
      {5, large, large},
  };
  for (const Case& c : cases) {
    PortReply reply = exchange(c.id, c.request);
    ASSERT_TRUE(reply.found) << c.id;
    EXPECT_EQ(reply.status, 0) << c.id;  // the client checks that the id came back
    EXPECT_EQ(reply.data, c.reply) << c.id;
  }
  std::vector<std::optional<std::string>> expected;
  for (const Case& c : cases) expected.push_back(c.request);
  EXPECT_EQ(recorder.requests(), expected);
}

TEST_F(RequestServerTest, TellsTheHandlerWhichProcessAsks) {
  PortListenResult opened = PortListener::open(kPortName);
  ASSERT_TRUE(opened.listener) << opened.error;
  portListener.emplace(std::move(*opened.listener));
  std::atomic<pid_t> seen{-1};
  PortFraming framing{[&](std::optional<std::string> data, pid_t peer) {
    seen = peer;
    return data;
  }};
  startServer(
      std::make_unique<RequestServer>(portListener->takeSocket(), framing, patientOptions()));
  EXPECT_EQ(exchange(3, "who").status, 0);
  EXPECT_EQ(seen.load(), ::getpid());
}

TEST_F(RequestServerTest, ClientThatOnlyChecksThePortIsLetGoQuietly) {
  servePort();
  EXPECT_TRUE(portExists(kPortName, kPatience));
  EXPECT_EQ(exchange(3, "still here").data, "still here");
  EXPECT_EQ(recorder.requests().size(), 1u);
}

// Requests that never complete: nothing, half a header, a header and part of its data.
const std::vector<std::string>& incompleteRequests() {
  static const std::vector<std::string> requests = {"", portFrame(1, std::nullopt).substr(0, 4),
                                                    portFrame(2, "abc", 10)};
  return requests;
}

TEST_F(RequestServerTest, SlowClientsDoNotHoldAWorker) {
  RequestServerOptions options = patientOptions();
  options.workers = 1;
  servePort(options);
  std::vector<UniqueFd> slow;
  for (const std::string& request : incompleteRequests()) {
    slow.push_back(connectUnix(portListener->path()));
    ASSERT_TRUE(slow.back());
    ASSERT_TRUE(sendBytes(slow.back().get(), request));
  }
  // The read time-out is far off, so this is answered only if the one worker is free.
  PortReply reply = exchangeWithPort(kPortName, 9, "served", kPatience / 3, kPatience / 3);
  EXPECT_EQ(reply.status, 0);
  EXPECT_EQ(reply.data, "served");
}

TEST_F(RequestServerTest, IncompleteRequestsAreDroppedAtTheReadDeadline) {
  RequestServerOptions options;
  options.readTimeout = 0.3;
  servePort(options);
  std::vector<UniqueFd> slow;
  for (const std::string& request : incompleteRequests()) {
    slow.push_back(connectUnix(portListener->path()));
    ASSERT_TRUE(slow.back());
    ASSERT_TRUE(sendBytes(slow.back().get(), request));
  }
  for (size_t i = 0; i < slow.size(); ++i) {
    EXPECT_EQ(readUntilClosed(slow[i].get()), "") << "request " << i;
  }
  EXPECT_TRUE(recorder.requests().empty());
  EXPECT_EQ(exchange(4, "next").data, "next");
}

TEST_F(RequestServerTest, OversizedRequestIsRefusedBeforeItsDataArrives) {
  servePort(patientOptions(), 1024);
  EXPECT_EQ(exchange(1, std::string(1024, 'a')).data, std::string(1024, 'a'));

  for (uint32_t announced : {1025u, 0xFFFFFFFEu}) {
    UniqueFd client = connectUnix(portListener->path());
    ASSERT_TRUE(client);
    // Only the header: the server must not wait for data it will not take.
    ASSERT_TRUE(sendBytes(client.get(), portFrame(2, std::nullopt, announced)));
    EXPECT_EQ(readUntilClosed(client.get()), "") << announced;
  }
  EXPECT_EQ(exchange(3, std::string(1025, 'b')).status, kTransportFailed);
  EXPECT_EQ(recorder.requests().size(), 1u);
}

TEST_F(RequestServerTest, ConnectionsBeyondTheCapAreClosedAtOnce) {
  RequestServerOptions options = patientOptions();
  options.maxConnections = 2;
  servePort(options);
  UniqueFd first = connectUnix(portListener->path());
  UniqueFd second = connectUnix(portListener->path());
  UniqueFd third = connectUnix(portListener->path());
  ASSERT_TRUE(first && second && third);
  EXPECT_EQ(readUntilClosed(third.get()), "");

  // Once a slot frees up, clients are served again.
  first.reset();
  Deadline patience = Deadline::after(kPatience);
  PortReply reply;
  while (reply.status != 0 || !reply.found) {
    ASSERT_FALSE(patience.passed()) << "no slot came free";
    reply = exchange(5, "room again");
  }
  EXPECT_EQ(reply.data, "room again");
}

TEST_F(RequestServerTest, StopDropsWaitingClientsAndWaitsForTheRunningHandler) {
  PortListenResult opened = PortListener::open(kPortName);
  ASSERT_TRUE(opened.listener) << opened.error;
  portListener.emplace(std::move(*opened.listener));
  std::mutex mutex;
  std::condition_variable changed;
  bool entered = false;
  bool released = false;
  std::atomic<int> calls{0};
  std::atomic<bool> handlerReturned{false};
  PortFraming framing{[&](std::optional<std::string> data, pid_t) {
    ++calls;
    std::unique_lock lock(mutex);
    entered = true;
    changed.notify_all();
    changed.wait(lock, [&] { return released; });
    handlerReturned = true;
    return data;
  }};
  RequestServerOptions options = patientOptions();
  options.workers = 1;
  startServer(std::make_unique<RequestServer>(portListener->takeSocket(), framing, options));

  PortReply running;
  std::thread runningClient([&] { running = exchange(1, "running"); });
  {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(30), [&] { return entered; }));
  }
  UniqueFd queued = connectUnix(portListener->path());
  UniqueFd silent = connectUnix(portListener->path());
  ASSERT_TRUE(queued && silent);
  ASSERT_TRUE(sendBytes(queued.get(), portFrame(2, "queued")));

  std::atomic<bool> stopReturned{false};
  bool handlerHadReturned = false;
  std::thread stopper([&] {
    server->stop();
    handlerHadReturned = handlerReturned;
    stopReturned = true;
  });
  // Both are let go while the handler is still held.
  EXPECT_EQ(readUntilClosed(silent.get()), "");
  EXPECT_EQ(readUntilClosed(queued.get()), "");
  EXPECT_FALSE(stopReturned);
  {
    std::lock_guard lock(mutex);
    released = true;
  }
  changed.notify_all();
  stopper.join();
  runningClient.join();
  EXPECT_TRUE(handlerHadReturned);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(running.status, 0);
  EXPECT_EQ(running.data, "running");
}

TEST_F(RequestServerTest, QueryLines) {
  RequestServerOptions options = patientOptions();
  serveLines(options, 16);
  struct Case {
    std::string sent;
    bool closeSending;  // the client ends its side after sending
    std::string answer;
    std::optional<std::string> handled;
  };
  const std::string longest(16, 'q');
  const std::vector<Case> cases = {
      {"hello\n", false, "answer to hello\n", "hello"},
      {"at end of input", true, "answer to at end of input\n", "at end of input"},
      {"first\nsecond\n", false, "answer to first\n", "first"},
      {"\n", false, "answer to \n", ""},
      {longest + "\n", false, "answer to " + longest + "\n", longest},
      {longest + "x\n", false, "", std::nullopt},
      {longest + "x", false, "", std::nullopt},  // refused before any newline or time-out
      {"", true, "", std::nullopt},
  };
  for (const Case& c : cases) {
    size_t before = recorder.requests().size();
    UniqueFd client = connectLoopback(tcpPort);
    ASSERT_TRUE(client);
    ASSERT_TRUE(sendBytes(client.get(), c.sent));
    if (c.closeSending) ::shutdown(client.get(), SHUT_WR);
    EXPECT_EQ(readUntilClosed(client.get()), c.answer) << c.sent;
    std::vector<std::optional<std::string>> requests = recorder.requests();
    if (c.handled) {
      ASSERT_EQ(requests.size(), before + 1) << c.sent;
      EXPECT_EQ(requests.back(), c.handled) << c.sent;
    } else {
      EXPECT_EQ(requests.size(), before) << c.sent;
    }
  }
}

enum class Transport { kPort, kLine };

class ManyClientsTest : public RequestServerTest,
                        public ::testing::WithParamInterface<Transport> {};

TEST_P(ManyClientsTest, AThousandAtOnceAreAllAnswered) {
  constexpr int kClients = 1000;
  rlimit limit{};
  ::getrlimit(RLIMIT_NOFILE, &limit);
  if (limit.rlim_cur < 2 * kClients + 100) GTEST_SKIP() << "too few file descriptors allowed";
  bool port = GetParam() == Transport::kPort;
  if (port) {
    servePort();
  } else {
    serveLines();
  }
  auto request = [&](int i) {
    std::string text = "client " + std::to_string(i);
    return port ? portFrame(i, text) : text + "\n";
  };
  auto answer = [&](int i) {
    std::string text = "client " + std::to_string(i);
    return port ? portFrame(i, text) : "answer to " + text + "\n";
  };
  std::vector<UniqueFd> clients;
  for (int i = 0; i < kClients; ++i) {
    clients.push_back(port ? connectUnix(portListener->path()) : connectLoopback(tcpPort));
    ASSERT_TRUE(clients.back()) << i;
  }
  for (int i = 0; i < kClients; ++i) ASSERT_TRUE(sendBytes(clients[i].get(), request(i))) << i;
  for (int i = 0; i < kClients; ++i) EXPECT_EQ(readUntilClosed(clients[i].get()), answer(i));
  clients.clear();
  EXPECT_EQ(recorder.requests().size(), static_cast<size_t>(kClients));

  UniqueFd late = port ? connectUnix(portListener->path()) : connectLoopback(tcpPort);
  ASSERT_TRUE(late);
  ASSERT_TRUE(sendBytes(late.get(), request(kClients)));
  EXPECT_EQ(readUntilClosed(late.get()), answer(kClients));
}

INSTANTIATE_TEST_SUITE_P(Transports, ManyClientsTest,
                         ::testing::Values(Transport::kPort, Transport::kLine));

using StalledReadersTest = ManyClientsTest;

TEST_P(StalledReadersTest, ClientsThatDoNotReadTheirRepliesHoldUpNoOne) {
  constexpr int kStalled = 4;  // more than the workers
  RequestServerOptions options = patientOptions();
  options.workers = 2;
  // The old way, two workers each waiting out two of these, kept the next client 4 s.
  options.writeTimeout = 2;
  bool port = GetParam() == Transport::kPort;
  if (port) {
    servePort(options);
  } else {
    serveLines(options);
  }
  auto connect = [&] {
    return port ? connectUnix(portListener->path()) : connectLoopback(tcpPort);
  };
  std::vector<UniqueFd> stalled;
  for (int i = 0; i < kStalled; ++i) {
    stalled.push_back(connect());
    ASSERT_TRUE(stalled.back());
    ASSERT_TRUE(sendBytes(stalled.back().get(), port ? portFrame(i, "reply:large") : "large\n"));
  }
  // Until every large reply has been made, so that each is being written.
  Deadline patience = Deadline::after(kPatience);
  while (recorder.requests().size() < kStalled) {
    ASSERT_FALSE(patience.passed());
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }

  // Answered long before the stalled clients' write time-out frees anyone; a loose bound.
  auto asked = std::chrono::steady_clock::now();
  UniqueFd prompt = connect();
  ASSERT_TRUE(prompt);
  ASSERT_TRUE(sendBytes(prompt.get(), port ? portFrame(9, "prompt") : "prompt\n"));
  EXPECT_EQ(readUntilClosed(prompt.get()), port ? portFrame(9, "prompt") : "answer to prompt\n");
  EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::milliseconds(1500));

  // The stalled ones are closed at their time-out, each with part of its reply; reading sooner
  // would let their replies through.
  std::this_thread::sleep_until(asked + std::chrono::duration<double>(options.writeTimeout + 0.5));
  for (UniqueFd& client : stalled) {
    std::optional<std::string> got = readUntilClosed(client.get());
    ASSERT_TRUE(got);
    EXPECT_GT(got->size(), 0u);
    EXPECT_LT(got->size(), kLargeReply);
  }
  // And a client that reads gets all of it.
  UniqueFd reader = connect();
  ASSERT_TRUE(reader);
  ASSERT_TRUE(sendBytes(reader.get(), port ? portFrame(5, "reply:large") : "large\n"));
  std::optional<std::string> whole = readUntilClosed(reader.get());
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->size(), kLargeReply + (port ? 8 : 0));
}

INSTANTIATE_TEST_SUITE_P(Transports, StalledReadersTest,
                         ::testing::Values(Transport::kPort, Transport::kLine),
                         [](const auto& info) {
                           return std::string(info.param == Transport::kPort ? "Port" : "Line");
                         });

// A request in pieces, with pauses between them, so that the server meets it partly there when
// it accepts the connection and reads the rest as it comes; and whole, before the server looks.
struct SplitCase {
  Transport transport;
  std::vector<size_t> cuts;  // where the request is cut, in order
};

class SplitRequestsTest : public RequestServerTest,
                          public ::testing::WithParamInterface<SplitCase> {};

TEST_P(SplitRequestsTest, AreReadWholeHoweverTheyArrive) {
  const SplitCase& split = GetParam();
  bool port = split.transport == Transport::kPort;
  if (port) {
    servePort();
  } else {
    serveLines();
  }
  const std::string text = "a request that comes in pieces";
  const std::string request = port ? portFrame(11, text) : text + "\n";
  UniqueFd client = port ? connectUnix(portListener->path()) : connectLoopback(tcpPort);
  ASSERT_TRUE(client);
  size_t from = 0;
  for (size_t cut : split.cuts) {
    ASSERT_TRUE(sendBytes(client.get(), request.substr(from, cut - from)));
    from = cut;
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
  }
  ASSERT_TRUE(sendBytes(client.get(), request.substr(from)));
  EXPECT_EQ(readUntilClosed(client.get()), port ? portFrame(11, text) : "answer to " + text + "\n");
  EXPECT_EQ(recorder.requests(), std::vector<std::optional<std::string>>{text});
}

INSTANTIATE_TEST_SUITE_P(
    Cuts, SplitRequestsTest,
    ::testing::Values(SplitCase{Transport::kPort, {}}, SplitCase{Transport::kPort, {3}},
                      SplitCase{Transport::kPort, {8}}, SplitCase{Transport::kPort, {8, 9, 20}},
                      SplitCase{Transport::kPort, {1, 2, 3, 4, 5, 6, 7}},
                      SplitCase{Transport::kLine, {}}, SplitCase{Transport::kLine, {1}},
                      SplitCase{Transport::kLine, {10, 29}}),
    [](const auto& info) {
      std::string name = info.param.transport == Transport::kPort ? "Port" : "Line";
      if (info.param.cuts.empty()) return name + "Whole";
      for (size_t cut : info.param.cuts) name += "_" + std::to_string(cut);
      return name;
    });

// A handler that waits until the test lets it go, and counts how many run at once.
class HeldHandlers {
 public:
  std::optional<std::string> run(std::optional<std::string> data) {
    std::unique_lock lock(mutex_);
    ++running_;
    most_ = std::max(most_, running_);
    ++entered_;
    changed_.notify_all();
    changed_.wait(lock, [&] { return released_; });
    --running_;
    return data;
  }
  // Whether `count` handlers have been entered within the patience.
  bool waitForEntered(int count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::duration<double>(kPatience),
                             [&] { return entered_ >= count; });
  }
  void release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }
  int most() {
    std::lock_guard lock(mutex_);
    return most_;
  }
  int entered() {
    std::lock_guard lock(mutex_);
    return entered_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int running_ = 0;
  int most_ = 0;
  int entered_ = 0;
  bool released_ = false;
};

class BusyServerTest : public RequestServerTest {
 protected:
  void serveHeld(RequestServerOptions options) {
    PortListenResult opened = PortListener::open(kPortName);
    ASSERT_TRUE(opened.listener) << opened.error;
    portListener.emplace(std::move(*opened.listener));
    PortFraming framing{
        [this](std::optional<std::string> data, pid_t) { return held.run(std::move(data)); }};
    startServer(std::make_unique<RequestServer>(portListener->takeSocket(), framing, options));
  }

  // A handler still held when a test fails is let go, and the server stopped, while `held` is
  // still there for the handlers to return through.
  void TearDown() override {
    held.release();
    server.reset();
  }

  HeldHandlers held;
};

TEST_F(BusyServerTest, WhileEveryWorkerIsBusySlowClientsAndTheCapAreStillSeenTo) {
  RequestServerOptions options;
  options.workers = 1;
  options.readTimeout = 0.3;
  options.maxConnections = 3;
  serveHeld(options);
  UniqueFd busy = connectUnix(portListener->path());
  ASSERT_TRUE(busy);
  ASSERT_TRUE(sendBytes(busy.get(), portFrame(1, "busy")));
  ASSERT_TRUE(held.waitForEntered(1));

  // The one worker is held: a silent client is still closed at its read deadline, and one over
  // the cap at once.
  UniqueFd silent = connectUnix(portListener->path());
  UniqueFd waiting = connectUnix(portListener->path());
  ASSERT_TRUE(silent && waiting);
  ASSERT_TRUE(sendBytes(waiting.get(), portFrame(2, "waiting")));
  auto asked = std::chrono::steady_clock::now();
  UniqueFd over = connectUnix(portListener->path());
  ASSERT_TRUE(over);
  EXPECT_EQ(readUntilClosed(over.get(), kPatience / 3), "");
  EXPECT_EQ(readUntilClosed(silent.get(), kPatience / 3), "");
  EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(5));
  EXPECT_EQ(held.entered(), 1);  // the waiting request waits for the worker

  held.release();
  EXPECT_EQ(readUntilClosed(busy.get()), portFrame(1, "busy"));
  EXPECT_EQ(readUntilClosed(waiting.get()), portFrame(2, "waiting"));
  EXPECT_EQ(held.most(), 1);
}

TEST_F(BusyServerTest, AFloodIsAnsweredWholeByNoMoreHandlersAtOnceThanWorkers) {
  constexpr int kClients = 200;
  RequestServerOptions options = patientOptions();
  options.workers = 3;
  serveHeld(options);
  std::vector<UniqueFd> clients;
  for (int i = 0; i < kClients; ++i) {
    clients.push_back(connectUnix(portListener->path()));
    ASSERT_TRUE(clients.back()) << i;
    ASSERT_TRUE(sendBytes(clients.back().get(), portFrame(i, "flood " + std::to_string(i))));
  }
  ASSERT_TRUE(held.waitForEntered(options.workers));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // time for a fourth to enter
  EXPECT_EQ(held.entered(), options.workers);
  held.release();
  for (int i = 0; i < kClients; ++i) {
    EXPECT_EQ(readUntilClosed(clients[i].get()), portFrame(i, "flood " + std::to_string(i))) << i;
  }
  EXPECT_EQ(held.entered(), kClients);
  EXPECT_EQ(held.most(), options.workers);
}

// How a client running as another user fared, as its exit status.
enum Outcome { kClosedUnanswered, kAnswered, kCouldNotConnect, kStillOpen, kCouldNotSwitchUser };

// Connects to `address` as uid 65534 in a child process, sends `request` and reports what came
// back. The child only makes system calls: the parent's threads may hold locks it would need.
int outcomeForNobody(const sockaddr* address, socklen_t size, const std::string& request) {
  pid_t child = ::fork();
  if (child == 0) {
    if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) {
      ::_exit(kCouldNotSwitchUser);
    }
    int fd = ::socket(address->sa_family, SOCK_STREAM, 0);
    if (fd < 0 || ::connect(fd, address, size) != 0) ::_exit(kCouldNotConnect);
    ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    pollfd entry{fd, POLLIN, 0};
    if (::poll(&entry, 1, static_cast<int>(kPatience * 1000)) <= 0) ::_exit(kStillOpen);
    char byte;
    ::_exit(::recv(fd, &byte, 1, 0) > 0 ? kAnswered : kClosedUnanswered);
  }
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

TEST_F(RequestServerTest, ClientOfAnotherUserIsNotServedOnTheUnixSocket) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  // A folder and socket anyone may use, so that only the server's own check keeps them out.
  std::string folder = sandbox.root + "/open";
  ASSERT_EQ(::mkdir(folder.c_str(), 0777), 0);
  ::chmod(folder.c_str(), 0777);
  ::chmod(sandbox.root.c_str(), 0755);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::string path = folder + "/socket";
  ASSERT_LT(path.size(), sizeof address.sun_path);
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  UniqueFd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  ASSERT_EQ(::bind(listener.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ::chmod(path.c_str(), 0777);
  ASSERT_EQ(::listen(listener.get(), 16), 0);
  PortFraming framing{
      [this](std::optional<std::string> data, pid_t) { return echo(std::move(data)); }};
  startServer(std::make_unique<RequestServer>(std::move(listener), framing, patientOptions()));

  const std::string request = portFrame(1, "whose files?");
  EXPECT_EQ(outcomeForNobody(reinterpret_cast<sockaddr*>(&address), sizeof address, request),
            kClosedUnanswered);
  UniqueFd own = connectUnix(path);
  ASSERT_TRUE(own);
  ASSERT_TRUE(sendBytes(own.get(), request));
  EXPECT_EQ(readUntilClosed(own.get()), request);  // the echo
  EXPECT_EQ(recorder.requests().size(), 1u);
}

TEST_F(RequestServerTest, ClientOfAnotherUserIsNotServedOnTheTcpPort) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  serveLines();
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(tcpPort);
  EXPECT_EQ(outcomeForNobody(reinterpret_cast<sockaddr*>(&address), sizeof address, "query\n"),
            kClosedUnanswered);
  UniqueFd own = connectLoopback(tcpPort);
  ASSERT_TRUE(own);
  ASSERT_TRUE(sendBytes(own.get(), "query\n"));
  EXPECT_EQ(readUntilClosed(own.get()), "answer to query\n");
  EXPECT_EQ(recorder.requests().size(), 1u);
}

}  // namespace
}  // namespace request_server_test
}  // namespace vantle::platform
