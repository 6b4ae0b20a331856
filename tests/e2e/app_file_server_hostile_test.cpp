// The file server of a real running app under attack: clients too slow to send a request, a
// paired computer that searches a thousand times a second, requests too large or too deeply
// nested, and guessed pairing tokens. Each is refused or bounded, and meanwhile the app answers
// its own user's searches over its socket as promptly as ever.
//
// The slow clients' test takes about a dozen seconds: the app gives a connection 10 seconds to
// send its request, and the test waits until every slow connection has been cut off.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <numeric>
#include <random>
#include <thread>

#include "tests/e2e/other_computer_app.hpp"
#include "tests/support/run_process.hpp"
#include "tests/support/sanitizer_allocator.hpp"

namespace vantle::e2e {
namespace app_file_server_hostile_test {
namespace {

using Clock = std::chrono::steady_clock;
using nlohmann::json;

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// A TLS connection made by hand, from a source address of the test's choosing, that sends what
// it is told byte by byte.
class RawConnection {
 public:
  RawConnection() : context_(SSL_CTX_new(TLS_client_method())) {}
  ~RawConnection() {
    if (ssl_) SSL_free(ssl_);
    SSL_CTX_free(context_);
    if (fd_ >= 0) ::close(fd_);
  }
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;

  // Connects from `source` and finishes the TLS handshake within `seconds`; false when the
  // server refused or did not take the connection in time.
  bool open(const char* source, int port, double seconds) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in from{};
    from.sin_family = AF_INET;
    ::inet_pton(AF_INET, source, &from.sin_addr);
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0) return false;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) return false;
    waitAtMost(seconds);
    ssl_ = SSL_new(context_);
    SSL_set_fd(ssl_, fd_);
    return SSL_connect(ssl_) == 1;
  }

  bool send(std::string_view bytes) {
    return SSL_write(ssl_, bytes.data(), static_cast<int>(bytes.size())) > 0;
  }

  // Whether the server ended the connection (or answered) within `seconds`.
  bool endedWithin(double seconds) {
    waitAtMost(seconds);
    char byte;
    int got = SSL_read(ssl_, &byte, 1);
    return got > 0 || SSL_get_error(ssl_, got) != SSL_ERROR_WANT_READ;
  }

 private:
  void waitAtMost(double seconds) {
    timeval wait{static_cast<time_t>(seconds),
                 static_cast<suseconds_t>((seconds - static_cast<time_t>(seconds)) * 1e6)};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
  }

  int fd_ = -1;
  SSL_CTX* context_;
  SSL* ssl_ = nullptr;
};

class AppFileServerHostileTest : public ::testing::Test {
 protected:
  OtherComputerApp server{freePort()};

  void SetUp() override {
    // The slow clients write to connections the server has cut off.
    ::signal(SIGPIPE, SIG_IGN);
    // The file is indexed once the app's own search finds it.
    auto until = Clock::now() + std::chrono::seconds(10);
    while (Clock::now() < until && !ownSearch().found) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }

  // The app must come through whole: a crash, or a leak the sanitizer build reports, fails.
  void TearDown() override {
    std::string said = server.app->errorOutput();
    EXPECT_EQ(server.app->stop(), 0) << said;
  }

  struct OwnSearch {
    bool found = false;
    double seconds = 0;
  };
  // A search by the app's own user over its socket, timed.
  OwnSearch ownSearch() {
    auto started = Clock::now();
    auto result = testing::runProcess({VANTLE_BINARY, "search", "report"}, server.box.environment(),
                                      server.box.home, 10);
    return {result.status == 0 && result.out == server.box.home + "/shared/report.txt\n",
            secondsSince(started)};
  }

  // Runs the app's own searches until `attacking` turns false and returns the slowest, failing
  // the test when one did not find the file.
  double slowestOwnSearchWhile(const std::atomic<bool>& attacking) {
    double slowest = 0;
    int searches = 0;
    while (attacking) {
      OwnSearch own = ownSearch();
      EXPECT_TRUE(own.found);
      slowest = std::max(slowest, own.seconds);
      ++searches;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_GT(searches, 0);
    return slowest;
  }

  std::unique_ptr<httplib::SSLClient> client(const std::string& secret = "") {
    auto made = std::make_unique<httplib::SSLClient>("127.0.0.1", server.port());
    made->enable_server_certificate_verification(false);
    made->set_connection_timeout(2);
    made->set_read_timeout(5);
    // Without it, a keep-alive request's body waits for the server's delayed acknowledgement.
    made->set_tcp_nodelay(true);
    if (!secret.empty()) made->set_bearer_token_auth(secret.c_str());
    return made;
  }

  std::string tokenOf(const std::string& link) {
    size_t start = link.find("/pair/") + 6;
    return link.substr(start, link.find('?') - start);
  }

  // Pairs as `name` with a fresh link and returns the secret.
  std::string pair(const std::string& name) {
    auto answer = client()->Post("/pair/" + tokenOf(server.pairingLink()),
                                 json{{"name", name}}.dump(), "application/json");
    EXPECT_TRUE(answer);
    if (!answer || answer->status != 200) return "";
    return json::parse(answer->body)["secret"].get<std::string>();
  }

  // A figure of the server's process from /proc: a line of its status, or its open descriptors.
  long statusKilobytes(const std::string& field) {
    std::ifstream in("/proc/" + std::to_string(server.app->pid()) + "/status");
    for (std::string line; std::getline(in, line);) {
      if (line.starts_with(field + ":")) return std::stol(line.substr(field.size() + 1));
    }
    return -1;
  }
  long openDescriptors() {
    const std::string folder = "/proc/" + std::to_string(server.app->pid()) + "/fd";
    long count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder)) ++count;
    return count;
  }
};

// Slow clients: ones that send their request's header a byte at a time, and ones that send a
// whole header and then the body a byte at a time, all from one address, more of them than the
// server takes at once.
TEST_F(AppFileServerHostileTest, SlowClientsAreCutOffAndOthersAreServedMeanwhile) {
  const long descriptorsBefore = openDescriptors();
  struct Kind {
    std::string start;
    std::string drip;
  };
  const std::vector<Kind> kinds{
      {"GET /hello HTTP/1.1\r\nHost: studio\r\n", "X"},
      {"POST /pair/abcdef HTTP/1.1\r\nHost: studio\r\nContent-Type: application/json\r\n"
       "Content-Length: 60000\r\n\r\n",
       " "},
  };
  constexpr int kSlowClients = 48;
  constexpr double kHeaderSeconds = 10;
  struct Outcome {
    bool taken = false;
    bool cutOff = false;
    double after = 0;
  };
  std::vector<Outcome> outcomes(kSlowClients);
  std::atomic<bool> attacking{true};
  std::vector<std::thread> slow;
  for (int i = 0; i < kSlowClients; ++i) {
    slow.emplace_back([&, i] {
      const Kind& kind = kinds[static_cast<size_t>(i) % kinds.size()];
      RawConnection connection;
      Outcome& outcome = outcomes[static_cast<size_t>(i)];
      outcome.taken = connection.open("127.0.0.2", server.port(), 3);
      if (!outcome.taken) return;
      auto started = Clock::now();
      if (!connection.send(kind.start)) return;
      // A byte every two seconds: each read on the server side gets one in time.
      while (secondsSince(started) < kHeaderSeconds + 6) {
        if (connection.endedWithin(2)) {
          outcome.cutOff = true;
          outcome.after = secondsSince(started);
          return;
        }
        connection.send(kind.drip);
      }
    });
  }
  // Meanwhile another client is answered, and so is the app's own user.
  std::thread other([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    for (auto start = Clock::now(); secondsSince(start) < kHeaderSeconds;) {
      auto asked = Clock::now();
      auto hello = client()->Get("/hello");
      EXPECT_TRUE(hello && hello->status == 200);
      EXPECT_LT(secondsSince(asked), 1.0);
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
  });
  std::thread watch([&] {
    for (std::thread& t : slow) t.join();
    attacking = false;
  });
  EXPECT_LT(slowestOwnSearchWhile(attacking), 1.0);
  watch.join();
  other.join();

  int taken = 0;
  for (size_t i = 0; i < outcomes.size(); ++i) {
    SCOPED_TRACE(i);
    if (!outcomes[i].taken) continue;
    ++taken;
    EXPECT_TRUE(outcomes[i].cutOff);
    EXPECT_LT(outcomes[i].after, kHeaderSeconds + 3);
  }
  // One address cannot take every connection the server has.
  EXPECT_GT(taken, 0);
  EXPECT_LE(taken, 8);
  // Nothing of them is left open there.
  long descriptorsAfter = 0;
  for (auto start = Clock::now(); secondsSince(start) < 5;) {
    descriptorsAfter = openDescriptors();
    if (descriptorsAfter <= descriptorsBefore) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_LE(descriptorsAfter, descriptorsBefore);
}

// A paired computer that searches as fast as four threads can send: the rate is held, the
// answers beyond it say when to try again, and the server's memory stays put.
TEST_F(AppFileServerHostileTest, AFloodOfSearchesIsHeldToItsRateWhileTheAppStaysFast) {
  const std::string secret = pair("flooder");
  ASSERT_FALSE(secret.empty());
  auto flood = [&](double seconds) {
    std::map<int, int> statuses;
    std::mutex lock;
    std::atomic<bool> attacking{true};
    std::vector<std::thread> threads;
    auto started = Clock::now();
    for (int i = 0; i < 4; ++i) {
      threads.emplace_back([&] {
        auto asker = client(secret);
        asker->set_keep_alive(true);
        std::map<int, int> mine;
        while (secondsSince(started) < seconds) {
          auto answer = asker->Post("/search", R"({"query": "report"})", "application/json");
          int status = answer ? answer->status : 0;
          ++mine[status];
          if (status == 429) {
            EXPECT_EQ(answer->get_header_value("Retry-After"), "1");
          }
        }
        std::lock_guard hold(lock);
        for (auto [status, count] : mine) statuses[status] += count;
      });
    }
    std::thread watch([&] {
      for (std::thread& t : threads) t.join();
      attacking = false;
    });
    EXPECT_LT(slowestOwnSearchWhile(attacking), 1.0);
    watch.join();
    const double took = secondsSince(started);
    // The burst of 100 and 50 a second after it, with some slack for the clock.
    EXPECT_LE(statuses[200], 100 + static_cast<int>(50 * took) + 25) << took;
    EXPECT_GT(statuses[429], statuses[200]);
    EXPECT_EQ(statuses[200] + statuses[429],
              std::accumulate(statuses.begin(), statuses.end(), 0,
                              [](int sum, const auto& entry) { return sum + entry.second; }));
    std::cout << "searches a second: " << (statuses[200] + statuses[429]) / took << "\n";
  };
  flood(2);
  const long afterFirst = statusKilobytes("VmRSS");
  flood(2);
  [[maybe_unused]] const long afterSecond = statusKilobytes("VmRSS");
  ASSERT_GT(afterFirst, 0);
#ifndef VANTLE_SANITIZER_ALLOCATOR
  // A second flood like the first leaves nothing more behind (a few pages of slack).
  EXPECT_LT(afterSecond - afterFirst, 8 * 1024) << afterFirst << " kB, then " << afterSecond;
#endif
  // The computer may search again once its bucket has filled a little.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  auto again = client(secret)->Post("/search", R"({"query": "report"})", "application/json");
  ASSERT_TRUE(again);
  EXPECT_EQ(again->status, 200);
}

std::string nested(size_t depth, const std::string& inside) {
  return std::string(depth, '[') + inside + std::string(depth, ']');
}

// Requests too large, or nested too deeply, for any of the endpoints that read a body.
TEST_F(AppFileServerHostileTest, RefusesOversizedAndDeeplyNestedRequests) {
  const std::string secret = pair("asker");
  ASSERT_FALSE(secret.empty());
  struct Case {
    std::string label;
    std::string path;
    std::string body;
    httplib::Headers headers;
    // 0: cut off without an answer.
    int status;
  };
  const std::string big(100 * 1024, 'a');
  // Lines each short enough, but more of them than any request needs.
  httplib::Headers manyHeaders;
  for (int i = 0; i < 4000; ++i)
    manyHeaders.emplace("X-Pad-" + std::to_string(i), big.substr(0, 64));
  const std::vector<Case> cases{
      {"body over the limit", "/search", R"({"query": ")" + big + R"("})", {}, 413},
      {"pairing body over the limit", "/pair/abcdef", R"({"name": ")" + big + R"("})", {}, 413},
      {"header line over the limit", "/search", R"({"query": "report"})", {{"X-Pad", big}}, 400},
      {"header past the limit", "/search", R"({"query": "report"})", manyHeaders, 0},
      {"unpaired header past the limit", "/pair/abcdef", R"({"name": "x"})", manyHeaders, 0},
      {"nested query", "/search", R"({"query": )" + nested(30000, "1") + "}", {}, 400},
      {"nested search", "/search", nested(30000, ""), {}, 400},
      {"nested field besides",
       "/search",
       R"({"query": "report", "x": )" + nested(30000, "") + "}",
       {},
       200},
      {"nested pairing name",
       "/pair/" + tokenOf(server.pairingLink()),
       R"({"name": )" + nested(30000, R"("x")") + "}",
       {},
       400},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    auto asker = client(secret);
    auto answer = asker->Post(c.path, c.headers, c.body, "application/json");
    if (c.status == 0) {
      EXPECT_FALSE(answer) << answer->status;
      continue;
    }
    ASSERT_TRUE(answer) << httplib::to_string(answer.error());
    EXPECT_EQ(answer->status, c.status) << answer->body.substr(0, 200);
    if (c.status == 200) {
      EXPECT_NE(answer->body.find(server.box.home + "/shared/report.txt"), std::string::npos);
    }
  }
  // None of it paired a computer or hurt the server.
  EXPECT_EQ(server.pairedFile().find("\"x\""), std::string::npos);
  auto hello = client()->Get("/hello");
  ASSERT_TRUE(hello);
  EXPECT_EQ(hello->status, 200);
  EXPECT_TRUE(ownSearch().found);
}

// Guessed pairing tokens from several threads: none pairs, the app stays as fast, and a link
// made meanwhile still pairs.
TEST_F(AppFileServerHostileTest, GuessedPairingTokensPairNothingAndDoNotSlowTheApp) {
  const std::string link = server.pairingLink();
  std::atomic<bool> attacking{true};
  std::atomic<int> refused{0}, other{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) {
    threads.emplace_back([&, i] {
      std::mt19937 random(static_cast<unsigned>(i));
      const std::string letters =
          "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
      auto guesser = client();
      guesser->set_keep_alive(true);
      for (int guess = 0; guess < 250; ++guess) {
        std::string token(43, 'A');
        for (char& c : token) c = letters[random() % letters.size()];
        auto answer = guesser->Post("/pair/" + token, R"({"name": "guesser"})", "application/json");
        (answer && answer->status == 403 ? refused : other)++;
      }
    });
  }
  std::thread watch([&] {
    for (std::thread& t : threads) t.join();
    attacking = false;
  });
  EXPECT_LT(slowestOwnSearchWhile(attacking), 1.0);
  watch.join();
  EXPECT_EQ(refused, 1000);
  EXPECT_EQ(other, 0);
  EXPECT_EQ(server.pairedFile().find("guesser"), std::string::npos);
  auto paired =
      client()->Post("/pair/" + tokenOf(link), R"({"name": "laptop"})", "application/json");
  ASSERT_TRUE(paired);
  EXPECT_EQ(paired->status, 200) << paired->body;
  EXPECT_NE(server.pairedFile().find("\"laptop\""), std::string::npos);
}

}  // namespace
}  // namespace app_file_server_hostile_test
}  // namespace vantle::e2e
