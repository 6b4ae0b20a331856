// The exchange over the app's message port, against the test double of the app.
#include "link/transport.hpp"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>

#include "link/errors.hpp"
#include "link/request_origin.hpp"
#include "link/send.hpp"
#include "tests/support/fake_app.hpp"
#include "tests/support/sandbox.hpp"
#include "tests/support/scoped_environment.hpp"

namespace vantle::link {
namespace transport_test {
namespace {

using vantle::testing::FakeApp;
using vantle::testing::Reply;

// Runs portRequest, appIsRunning and sendRequest against a socket in a sandbox, with FakeApp
// answering where a test needs an app. Each test sets up the socket and queues its reply before it
// makes the call, because the call blocks until an answer, a failure or a timeout. portRequest
// reports failures as TransportError with a status, and sendRequest turns both those and unusable
// answers into a CLIError with a message for the user.
class TransportTest : public ::testing::Test {
 protected:
  vantle::testing::Sandbox sandbox;
  // This member must stay below sandbox: it reads sandbox.runtimeDir when it is built, and it is
  // destroyed first, while the folder's owner still exists.
  vantle::testing::ScopedEnvironment runtime{"XDG_RUNTIME_DIR", sandbox.runtimeDir.c_str()};

  // The status of the TransportError that the exchange throws, or 0 when it succeeds.
  static int failureCode(const std::optional<std::string>& data, double receiveTimeout,
                         double sendTimeout = kSendTimeout) {
    try {
      portRequest(data, sendTimeout, receiveTimeout);
      // 0 can stand for success because the failures expected here have other codes: 1, -1, -2 and
      // -4.
      return 0;
    } catch (const TransportError& error) {
      EXPECT_STREQ(error.domain(), "VantleCLI");
      return error.code();
    }
  }
};

TEST_F(TransportTest, MissingAppIsPortNotFound) {
  try {
    portRequest(std::string("{}"), 2, 2);
    FAIL() << "no error";
  } catch (const TransportError& error) {
    EXPECT_EQ(error.code(), 1);
    EXPECT_EQ(error.message(), "Cannot connect to Vantle app (is it running?)");
  }
  EXPECT_FALSE(appIsRunning());
}

TEST_F(TransportTest, SocketLeftBehindWithNobodyListeningIsPortNotFound) {
  // What a crashed app leaves: the socket file, and nobody accepting on it.
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", sandbox.portPath().c_str());
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  // Closing the descriptor does not remove the socket file, so the path still exists but a
  // connection to it is refused.
  close(fd);
  EXPECT_EQ(failureCode(std::string("{}"), 2), 1);
  EXPECT_FALSE(appIsRunning());
}

TEST_F(TransportTest, PathTooLongForASocketIsPortNotFound) {
  // A Unix socket address on Linux has room for 108 bytes, and the 120 letters alone are already
  // more. A cut path could name another socket, so this has to end as port not found.
  std::string deep = sandbox.root + "/" + std::string(120, 'd');
  vantle::testing::ScopedEnvironment longRuntime("XDG_RUNTIME_DIR", deep.c_str());
  EXPECT_EQ(failureCode(std::string("{}"), 2), 1);
}

TEST_F(TransportTest, ReplyBytesComeBackAndTheRequestArrivesWhole) {
  FakeApp app(sandbox.portPath());
  app.enqueue(Reply::json(R"({"status":"ok"})"));
  // 3 MiB is more than a socket buffer usually takes at once, so the request must be sent and
  // received in several pieces.
  std::string big(3 * 1024 * 1024, 'x');
  EXPECT_EQ(portRequest(big, 2, 2), R"({"status":"ok"})");
  auto requests = app.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].data, big);
  EXPECT_GE(requests[0].messageId, 1);
  EXPECT_LE(requests[0].messageId, 100000);
}

TEST_F(TransportTest, NoDataAndZeroBytesDiffer) {
  FakeApp app(sandbox.portPath());
  app.enqueue(Reply::noData());
  app.enqueue(Reply::zeroBytes());
  // Absent data and an empty string must stay distinct both ways: the first reply is nullopt, the
  // second an empty string, and the first request arrives without data.
  EXPECT_EQ(portRequest(std::nullopt, 2, 2), std::nullopt);
  EXPECT_EQ(portRequest(std::string("{}"), 2, 2), std::string());
  auto requests = app.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].data, std::nullopt);
}

struct FailureCase {
  const char* name;
  Reply reply;
  int expected;
};

// GoogleTest finds this overload through the argument's type and prints the case name instead of
// the raw bytes of the struct.
void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.name; }

class TransportFailureTest : public TransportTest,
                             public ::testing::WithParamInterface<FailureCase> {};

TEST_P(TransportFailureTest, EndsWithTheStatusOfTheFailure) {
  FakeApp app(sandbox.portPath());
  app.enqueue(GetParam().reply);
  // The receive timeout of one second divides the delayed replies: the one after 3 seconds is too
  // late, the one after 0.2 seconds is in time.
  EXPECT_EQ(failureCode(std::string("{}"), 1.0), GetParam().expected);
}

// Silence ends in -2, while a reply that breaks off or does not fit ends in -4. Truncated promises
// 100 bytes and delivers fewer; OverTheCap announces one byte more than 64 MiB. A reply without
// data is a success, so it must not be mistaken for a huge length.
INSTANTIATE_TEST_SUITE_P(
    Cases, TransportFailureTest,
    ::testing::Values(FailureCase{"NoAnswer", Reply::silent(), -2},
                      FailureCase{"TooSlow", Reply::json("{}").after(3), -2},
                      FailureCase{"SlowButInTime", Reply::json("{}").after(0.2), 0},
                      FailureCase{"ClosedWithoutReply", Reply::closeWithoutReply(), -4},
                      FailureCase{"WrongId", Reply::wrongId("{}"), -4},
                      FailureCase{"Truncated", Reply::announce(100, "{\"status\":"), -4},
                      FailureCase{"OverTheCap", Reply::announce(64u * 1024 * 1024 + 1, "{}"), -4},
                      FailureCase{"NoDataIsNotTooLong", Reply::noData(), 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TransportTest, AppThatNeverReadsIsASendTimeOut) {
  FakeApp app(sandbox.portPath());
  app.setReadRequests(false);
  // The 16 MiB have to exceed what the socket buffers hold, or the send would finish although
  // nobody reads. The send timeout of 0.3 seconds ends the call before the 2 seconds for receiving
  // matter.
  EXPECT_EQ(failureCode(std::string(16 * 1024 * 1024, 'x'), 2, /*sendTimeout=*/0.3), -1);
}

TEST_F(TransportTest, AppIsRunningOnlyProbes) {
  FakeApp app(sandbox.portPath());
  EXPECT_TRUE(appIsRunning());
  // Waiting for the connection first gives the empty request list a meaning: the probe has arrived
  // and carried no request.
  EXPECT_TRUE(app.waitForConnections(1, 2));
  EXPECT_TRUE(app.requests().empty());
}

struct SendCase {
  const char* name;
  Reply reply;
  const char* message;
};

void PrintTo(const SendCase& c, std::ostream* out) { *out << c.name; }

class SendRequestFailureTest : public TransportTest,
                               public ::testing::WithParamInterface<SendCase> {};

TEST_P(SendRequestFailureTest, FailsWithItsMessage) {
  FakeApp app(sandbox.portPath());
  app.enqueue(GetParam().reply);
  VantleRequest request;
  try {
    // The short timeout of half a second is what ends the TimedOut case, whose app never answers.
    sendRequest(request, 0.5);
    FAIL() << "no error";
  } catch (const CLIError& error) {
    EXPECT_EQ(error.description(), GetParam().message);
  }
}

// No data and zero bytes give the same message here, although portRequest keeps them apart. In
// Refused the error text wins over the status that comes with it.
INSTANTIATE_TEST_SUITE_P(
    Cases, SendRequestFailureTest,
    ::testing::Values(
        SendCase{"ZeroBytes", Reply::zeroBytes(),
                 "Vantle did not answer. It may be older than this command line tool: update "
                 "Vantle and try again."},
        SendCase{"NoData", Reply::noData(),
                 "Vantle did not answer. It may be older than this command line tool: update "
                 "Vantle and try again."},
        SendCase{"NotJson", Reply::raw("<html>"),
                 "Vantle sent an answer this command line tool cannot read"},
        SendCase{"WrongShape", Reply::json(R"({"results": 3})"),
                 "Vantle sent an answer this command line tool cannot read"},
        SendCase{"Refused", Reply::json(R"({"error": "No such setting", "status": "x"})"),
                 "No such setting"},
        SendCase{"TimedOut", Reply::silent(), "Mach port send failed (status -2)"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TransportTest, SendRequestWithoutAppSaysItIsNotRunning) {
  try {
    // The message is that of the TransportError, passed on unchanged inside a CLIError.
    sendRequest(VantleRequest{}, 1);
    FAIL() << "no error";
  } catch (const CLIError& error) {
    EXPECT_EQ(error.description(), "Cannot connect to Vantle app (is it running?)");
  }
}

TEST_F(TransportTest, SendFailedMessageNamesTheStatus) {
  EXPECT_EQ(TransportError::sendFailed(-2).message(), "Mach port send failed (status -2)");
  EXPECT_EQ(TransportError::sendFailed(-4).code(), -4);
}

}  // namespace
}  // namespace transport_test
}  // namespace vantle::link
