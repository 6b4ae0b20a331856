// Listening on the loopback TCP port.
#include "platform/tcp_listener.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>

#include "tests/platform/socket_client.hpp"

namespace vantle::platform {
namespace tcp_listener_test {
namespace {

// Opens loopback listeners and checks both outcomes of listenOnLoopback: a socket with its port
// and no error, or no socket and a readable error.
TEST(TcpListenerTest, PortZeroPicksAFreePortAndSaysWhich) {
  TcpListenResult listener = listenOnLoopback(0);
  ASSERT_TRUE(listener.socket) << listener.error;
  EXPECT_TRUE(listener.error.empty());
  EXPECT_NE(listener.port, 0);
  // Non-blocking is a status flag of the open file and close-on-exec a flag of the descriptor,
  // hence two different queries.
  EXPECT_TRUE(::fcntl(listener.socket.get(), F_GETFL) & O_NONBLOCK);
  EXPECT_TRUE(::fcntl(listener.socket.get(), F_GETFD) & FD_CLOEXEC);
  EXPECT_TRUE(test::connectLoopback(listener.port));
}

TEST(TcpListenerTest, ATakenPortIsReportedClearly) {
  TcpListenResult first = listenOnLoopback(0);
  ASSERT_TRUE(first.socket) << first.error;
  // The port is still taken because first keeps its socket until the test ends.
  TcpListenResult second = listenOnLoopback(first.port);
  EXPECT_FALSE(second.socket);
  EXPECT_EQ(second.error, "port " + std::to_string(first.port) + " on 127.0.0.1 is already in use");
}

}  // namespace
}  // namespace tcp_listener_test
}  // namespace vantle::platform
