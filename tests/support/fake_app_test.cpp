// Tests of the stand-in app. Client tests trust it to put exactly the scripted
// bytes on the wire, so it is checked here with a bare socket client that
// shares no code with the project's own client.
#include "tests/support/fake_app.hpp"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <ostream>
#include <stdexcept>
#include <thread>

#include "tests/support/sandbox.hpp"

namespace vantle::testing {

// A blocking client builds its own frames and drives a FakeApp through one scripted case after
// another. Most tests enqueue replies, use exchange() for one request on a fresh connection, and
// then compare the answer with what the app recorded. Because the app records a request before it
// replies, requests() can be checked as soon as an answer is in. Where no answer comes, the tests
// first wait on the app's counters, so that accepting and reading on its threads cannot race with
// the next step.
void PrintTo(const ReceivedRequest& request, std::ostream* out) {
  *out << "{id " << request.messageId << ", "
       << (request.data ? ::testing::PrintToString(*request.data) : std::string("no data")) << "}";
}

namespace fake_app_test {
namespace {

// Bound for things that must happen; only reached when a test is failing.
constexpr double kPatience = 10;
// How long "nothing arrives" is watched for.
constexpr int kQuietMs = 300;

// complete stays false if the header is cut short or fewer than length bytes follow; in the second
// case data holds the part that did arrive.
struct RawReply {
  bool complete = false;
  uint32_t messageId = 0;
  uint32_t length = 0;
  std::optional<std::string> data;  // nullopt when the header says "no data"
};

// Each cast keeps the low 8 bits of the shifted value, so 0x01020304 becomes the bytes 01 02 03
// 04.
std::string encode32(uint32_t value) {
  return {static_cast<char>(value >> 24), static_cast<char>(value >> 16),
          static_cast<char>(value >> 8), static_cast<char>(value)};
}

uint32_t decode32(const std::string& bytes, size_t at) {
  uint32_t value = 0;
  for (size_t i = at; i < at + 4; ++i) value = (value << 8) | static_cast<unsigned char>(bytes[i]);
  return value;
}

// Owns one blocking connection. closed_ is set when a read meets the end of the stream or an
// error, and is never cleared, so later reads return at once.
class RawClient {
 public:
  explicit RawClient(const std::string& path)
      : fd_(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The address was zeroed, and copying one byte less than the array holds leaves a terminating
    // NUL even if the path is cut.
    std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
    if (fd_ < 0 || connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
      throw std::runtime_error("connect " + path + ": " + std::strerror(errno));
    }
  }
  ~RawClient() { close(fd_); }
  RawClient(const RawClient&) = delete;
  RawClient& operator=(const RawClient&) = delete;

  int fd() const { return fd_; }

  void send(int32_t messageId, const std::optional<std::string>& data) {
    // An absent value sends the no-data length, while an empty string sends length 0; the app must
    // keep the two apart.
    std::string frame = encode32(static_cast<uint32_t>(messageId)) +
                        encode32(data ? static_cast<uint32_t>(data->size()) : kNoDataLength);
    if (data) frame += *data;
    for (size_t sent = 0; sent < frame.size();) {
      const ssize_t n = ::send(fd_, frame.data() + sent, frame.size() - sent, MSG_NOSIGNAL);
      if (n < 0) throw std::runtime_error(std::string("send: ") + std::strerror(errno));
      sent += static_cast<size_t>(n);
    }
  }

  // Up to `size` bytes; fewer when the peer closes or nothing comes in time.
  std::string read(size_t size, int timeoutMs = static_cast<int>(kPatience * 1000)) {
    std::string out;
    // One deadline covers the whole read, so data trickling in does not extend it. With a timeout
    // of 0 the loop ends before it polls.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (out.size() < size && !closed_) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      pollfd ready{fd_, POLLIN, 0};
      if (left.count() <= 0 || poll(&ready, 1, static_cast<int>(left.count())) <= 0) break;
      char buffer[65536];
      // Never takes more than was asked for, so reading the 8-byte header leaves the data for the
      // next read().
      const ssize_t n = recv(fd_, buffer, std::min(sizeof(buffer), size - out.size()), 0);
      if (n <= 0) closed_ = true;
      if (n > 0) out.append(buffer, static_cast<size_t>(n));
    }
    return out;
  }

  RawReply readReply() {
    RawReply reply;
    const std::string head = read(8);
    if (head.size() < 8) return reply;
    reply.messageId = decode32(head, 0);
    reply.length = decode32(head, 4);
    if (reply.length == kNoDataLength) {
      reply.complete = true;
      return reply;
    }
    reply.data = read(reply.length);
    reply.complete = reply.data->size() == reply.length;
    return reply;
  }

  // True once the peer has closed; waits up to timeoutMs for that.
  bool peerClosed(int timeoutMs) {
    // A byte that arrives here is consumed and lost, and the answer is then false. With a timeout
    // of 0 nothing is read, so the result is just what earlier reads already found.
    read(1, timeoutMs);
    return closed_;
  }

 private:
  int fd_;
  bool closed_ = false;
};

// Each call opens its own connection and closes it on return, so it adds exactly one to
// connections().
RawReply exchange(const FakeApp& app, int32_t messageId, const std::optional<std::string>& data) {
  RawClient client(app.socketPath());
  client.send(messageId, data);
  return client.readReply();
}

TEST(FakeAppTest, RepliesAreFramedAndRequestsRecorded) {
  struct Case {
    const char* name;
    int32_t messageId;
    std::optional<std::string> request;
    Reply reply;
    std::optional<std::string> expectedData;  // nullopt: a "no data" reply
  };
  // The explicit length is needed because the string starts with a NUL, which would otherwise end
  // it at once.
  const std::string binary("\x00\x01\xff{", 4);
  // The cases cover both sides of the empty versus no-data distinction. The 6 MiB request takes
  // the app six rounds of its 1 MiB read step, and the negative id checks that the sign bit
  // survives the trip.
  const Case cases[] = {
      {"json", 7, "{\"command\":\"ping\"}", Reply::json("{\"ok\":true}"), "{\"ok\":true}"},
      {"negative id, binary", -42, binary, Reply::raw(binary), binary},
      {"zero bytes", 1, "{}", Reply::zeroBytes(), ""},
      {"no data", 2, "{}", Reply::noData(), std::nullopt},
      {"no-data request", 3, std::nullopt, Reply::json("[]"), "[]"},
      {"empty request", 4, "", Reply::json("{}"), "{}"},
      {"multi-MiB request", 5, std::string(6 << 20, 'r'), Reply::json("\"big\""), "\"big\""},
      {"delayed", INT32_MAX, "{}", Reply::json("\"late\"").after(0.2), "\"late\""},
  };
  Sandbox sandbox;
  FakeApp app(sandbox.portPath());
  std::vector<ReceivedRequest> expectedRequests;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    app.enqueue(c.reply);
    const RawReply reply = exchange(app, c.messageId, c.request);
    ASSERT_TRUE(reply.complete);
    // Ids travel as unsigned, so -42 is expected back as 4294967254.
    EXPECT_EQ(reply.messageId, static_cast<uint32_t>(c.messageId));
    EXPECT_EQ(reply.length, c.expectedData ? c.expectedData->size() : kNoDataLength);
    EXPECT_EQ(reply.data, c.expectedData);
    expectedRequests.push_back({c.messageId, c.request});
    EXPECT_EQ(app.requests(), expectedRequests);
  }
  EXPECT_EQ(app.connections(), static_cast<int>(std::size(cases)));
}

TEST(FakeAppTest, ProbeCountsAsConnectionWithoutRequest) {
  Sandbox sandbox;
  FakeApp app(sandbox.portPath());
  { RawClient probe(app.socketPath()); }
  // connect() can return before the app has accepted the connection, so the count has to be waited
  // for.
  ASSERT_TRUE(app.waitForConnections(1, kPatience));
  EXPECT_EQ(exchange(app, 9, "{}").data, "{}");
  // The probe and the exchange make two connections, but only the exchange sent a whole header and
  // so left a request.
  EXPECT_EQ(app.connections(), 2);
  EXPECT_EQ(app.requests(), (std::vector<ReceivedRequest>{{9, "{}"}}));
}

TEST(FakeAppTest, UsesQueueInOrderThenDefault) {
  Sandbox sandbox;
  FakeApp app(sandbox.portPath());
  EXPECT_EQ(exchange(app, 1, "{}").data, "{}");  // the initial default
  app.enqueue(Reply::json("\"first\""));
  app.enqueue(Reply::json("\"second\""));
  // Set while two replies are still queued, to show that the queue goes first. The default is then
  // expected twice, since using it does not use it up.
  app.setDefault(Reply::json("\"default\""));
  for (const char* expected : {"\"first\"", "\"second\"", "\"default\"", "\"default\""}) {
    EXPECT_EQ(exchange(app, 2, "{}").data, expected);
  }
}

TEST(FakeAppTest, WrongIdAnswersWithNextId) {
  // As unsigned, -1 is 0xFFFFFFFF and wraps to 0, and INT32_MAX steps to 0x80000000, which is
  // negative when read as a signed id.
  const std::pair<int32_t, uint32_t> cases[] = {{5, 6}, {-1, 0}, {INT32_MAX, 0x80000000u}};
  Sandbox sandbox;
  FakeApp app(sandbox.portPath());
  for (const auto& [sent, answered] : cases) {
    app.enqueue(Reply::wrongId("{}"));
    const RawReply reply = exchange(app, sent, "{}");
    ASSERT_TRUE(reply.complete);
    EXPECT_EQ(reply.messageId, answered);
    EXPECT_EQ(reply.data, "{}");
  }
}

TEST(FakeAppTest, AnnounceSendsHeaderAndBytesThenCloses) {
  // The announced length is far too large, slightly too large, and too small for the bytes that
  // follow.
  const std::pair<uint32_t, std::string> cases[] = {
      {0x05000000u, "{\"a\""}, {10, "abc"}, {0, "extra"}};
  Sandbox sandbox;
  FakeApp app(sandbox.portPath());
  for (const auto& [length, bytes] : cases) {
    app.enqueue(Reply::announce(length, bytes));
    // Read by hand instead of with readReply(), which goes by the announced length: for length 0
    // it would stop before the five bytes of "extra".
    RawClient client(app.socketPath());
    client.send(3, "{}");
    const std::string head = client.read(8);
    ASSERT_EQ(head.size(), 8u);
    EXPECT_EQ(decode32(head, 0), 3u);
    EXPECT_EQ(decode32(head, 4), length);
    // Asking for one byte more than expected would expose a surplus byte, and otherwise makes the
    // read run on until the close.
    EXPECT_EQ(client.read(bytes.size() + 1), bytes);
    EXPECT_TRUE(client.peerClosed(static_cast<int>(kPatience * 1000)));
  }
}

TEST(FakeAppTest, CloseWithoutReplyReadsThenCloses) {
  Sandbox sandbox;
  FakeApp app(sandbox.portPath());
  app.enqueue(Reply::closeWithoutReply());
  RawClient client(app.socketPath());
  client.send(4, "{\"x\":1}");
  EXPECT_EQ(client.read(1), "");
  // The empty read above could also mean a timeout. With no time to wait, this is true only if
  // that read really saw the close.
  EXPECT_TRUE(client.peerClosed(0));
  EXPECT_EQ(app.requests(), (std::vector<ReceivedRequest>{{4, "{\"x\":1}"}}));
}

TEST(FakeAppTest, SilentConnectionDoesNotHoldUpOthers) {
  Sandbox sandbox;
  FakeApp app(sandbox.portPath());
  app.enqueue(Reply::silent());
  app.enqueue(Reply::json("\"second\""));
  RawClient hanging(app.socketPath());
  hanging.send(1, "{}");
  // Makes sure the first request has taken the silent reply; otherwise the exchange below could be
  // handed it instead.
  ASSERT_TRUE(app.waitForRequests(1, kPatience));
  EXPECT_EQ(exchange(app, 2, "{}").data, "\"second\"");
  // Watches for a while that nothing arrives; the next check then tells a quiet open connection
  // from a closed one.
  EXPECT_EQ(hanging.read(1, kQuietMs), "");
  EXPECT_FALSE(hanging.peerClosed(0));
}

TEST(FakeAppTest, StopsWhileRepliesArePending) {
  // The 600 second delay is far beyond kPatience, so the test can pass only if stopping cuts the
  // wait short.
  for (Reply pending : {Reply::silent(), Reply::json("{}").after(600)}) {
    Sandbox sandbox;
    auto app = std::make_unique<FakeApp>(sandbox.portPath());
    app->enqueue(std::move(pending));
    RawClient client(app->socketPath());
    client.send(1, "{}");
    // The app must have read the request before it is destroyed, or no reply would be pending yet.
    ASSERT_TRUE(app->waitForRequests(1, kPatience));
    // Destroy on a detached thread so a hang fails the test instead of stalling it.
    std::promise<void> done;
    // Taken before the promise is moved into the thread. The lambda is mutable because set_value()
    // changes the captured promise.
    std::future<void> stopped = done.get_future();
    std::thread([raw = app.release(), done = std::move(done)]() mutable {
      delete raw;
      done.set_value();
    }).detach();
    ASSERT_EQ(stopped.wait_for(std::chrono::duration<double>(kPatience)),
              std::future_status::ready);
    EXPECT_TRUE(client.peerClosed(static_cast<int>(kPatience * 1000)));
    EXPECT_FALSE(std::filesystem::exists(sandbox.portPath()));
  }
}

TEST(FakeAppTest, UnreadConnectionsLeaveWritersBlocked) {
  Sandbox sandbox;
  FakeApp app(sandbox.portPath());
  // Must come before the client connects, as the setting is read when a connection is accepted.
  app.setReadRequests(false);
  RawClient writer(app.socketPath());
  ASSERT_TRUE(app.waitForConnections(1, kPatience));
  const std::string chunk(1 << 16, 'w');
  bool blocked = false;
  // The 64 MiB limit, 1024 chunks of 64 KiB, ends the loop if the app does read the request after
  // all.
  for (size_t sent = 0; sent < (size_t{64} << 20) && !blocked;) {
    // MSG_DONTWAIT makes a full socket buffer show up as EAGAIN instead of hanging the test.
    const ssize_t n = ::send(writer.fd(), chunk.data(), chunk.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    blocked = n < 0 && errno == EAGAIN;
    ASSERT_TRUE(n >= 0 || blocked) << std::strerror(errno);
    sent += n > 0 ? static_cast<size_t>(n) : 0;
  }
  ASSERT_TRUE(blocked) << "64 MiB went through without the request being read";
  pollfd writable{writer.fd(), POLLOUT, 0};
  // A result of 0 is a timeout: the socket stayed unwritable throughout, so nothing was taken out
  // of the buffer.
  EXPECT_EQ(poll(&writable, 1, kQuietMs), 0) << "someone drained the request";
  EXPECT_TRUE(app.requests().empty());

  // The first connection stays unread; only ones accepted from here on are read, which the
  // exchange shows.
  app.setReadRequests(true);
  EXPECT_EQ(exchange(app, 8, "{}").data, "{}");
  EXPECT_EQ(app.connections(), 2);
}

TEST(FakeAppTest, ObserverSeesRequestBeforeReply) {
  Sandbox sandbox;
  FakeApp app(sandbox.portPath());
  std::mutex seenMutex;
  std::vector<ReceivedRequest> seen;
  app.onRequest([&](const ReceivedRequest& request) {
    std::lock_guard lock(seenMutex);
    seen.push_back(request);
  });
  // The answer itself does not matter, but waiting for it does: the observer has returned before
  // the app writes the reply, so seen is filled by now.
  exchange(app, 6, std::nullopt);
  std::lock_guard lock(seenMutex);
  EXPECT_EQ(seen, (std::vector<ReceivedRequest>{{6, std::nullopt}}));
}

TEST(FakeAppTest, PreparesSocketPath) {
  Sandbox sandbox;
  const std::string nested = sandbox.root + "/missing/deeper/app.sock";
  {
    FakeApp app(nested);
    for (const char* folder : {"/missing", "/missing/deeper"}) {
      struct stat info {};
      ASSERT_EQ(stat((sandbox.root + folder).c_str(), &info), 0) << folder;
      // The mask drops the file type bits and keeps the permission bits along with setuid, setgid
      // and sticky.
      EXPECT_EQ(info.st_mode & 07777, 0700u) << folder;
    }
    EXPECT_EQ(exchange(app, 1, "{}").data, "{}");
  }
  // The inner scope has ended, so the destructor has removed the socket file.
  EXPECT_FALSE(std::filesystem::exists(nested));

  // A socket file left behind by a dead app is replaced.
  const int stale = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, sandbox.portPath().c_str(), sizeof(address.sun_path) - 1);
  ASSERT_EQ(bind(stale, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  // Closing a bound Unix socket leaves its file behind, which is just the state a crashed app
  // leaves.
  close(stale);
  FakeApp app(sandbox.portPath());
  EXPECT_EQ(exchange(app, 2, "{}").data, "{}");

  // With 200 characters in the name alone the path does not fit in sun_path, so the constructor
  // throws before it creates anything.
  EXPECT_THROW(FakeApp(sandbox.root + "/" + std::string(200, 'x')), std::runtime_error);
}

}  // namespace
}  // namespace fake_app_test
}  // namespace vantle::testing
