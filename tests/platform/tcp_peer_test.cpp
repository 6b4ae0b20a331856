// Finding the user behind a loopback TCP connection in the kernel's socket table.
#include "platform/tcp_peer.hpp"

#include <arpa/inet.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

#include "platform/tcp_listener.hpp"
#include "tests/platform/socket_client.hpp"

namespace vantle::platform {
namespace tcp_peer_test {
namespace {

// Checks how the user at the other end of a loopback connection is found. The table test hands
// made-up text to tcpSocketOwner, so awkward rows can be arranged at will; the other tests make
// real connections and ask about the accepted socket. A loopback connection has two rows, one for
// each end, with local and remote swapped, and the right one has the client as its local side.
sockaddr_in endpoint(const char* address, uint16_t port) {
  sockaddr_in result{};
  result.sin_family = AF_INET;
  ::inet_pton(AF_INET, address, &result.sin_addr);
  result.sin_port = htons(port);
  return result;
}

// One line of /proc/net/tcp, printed the way the kernel prints it.
std::string tableLine(int slot, const sockaddr_in& local, const sockaddr_in& remote, unsigned state,
                      uid_t uid) {
  char line[256];
  std::snprintf(line, sizeof line,
                "  %2d: %08X:%04X %08X:%04X %02X 00000000:00000000 00:00000000 00000000 %5u "
                "       0 %d 1 0000000000000000 20 4 30 10 -1\n",
                slot, local.sin_addr.s_addr, ntohs(local.sin_port), remote.sin_addr.s_addr,
                ntohs(remote.sin_port), state, uid, 1000 + slot);
  return line;
}

constexpr unsigned kEstablished = 0x01;
// The kernel prints uid 0 for such a row whoever owned the socket, so counting it would name root
// as the owner.
constexpr unsigned kTimeWait = 0x06;
constexpr unsigned kListen = 0x0A;

TEST(TcpPeerTest, ReadsTheOwnerOfTheClientsEndFromTheTable) {
  const sockaddr_in client = endpoint("127.0.0.1", 40000);
  const sockaddr_in server = endpoint("127.0.0.1", 29055);
  // The remote side of a listening socket, which has no peer.
  const sockaddr_in anywhere = endpoint("0.0.0.0", 0);
  const std::string heading =
      "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  "
      "timeout inode\n";
  // Our own end of the connection and our listener, both owned by us (uid 0 here): a lookup
  // that mixes up the two directions finds them instead of the client.
  const std::string ours =
      tableLine(0, server, anywhere, kListen, 0) + tableLine(1, server, client, kEstablished, 0);
  struct Case {
    const char* what;
    std::string table;
    // Empty when no single owner can be named.
    std::optional<uid_t> owner;
  };
  // Where rows compete, their order matters. The TIME_WAIT row comes before the live one, so
  // taking the first match would give 0 instead of 1000. Two live rows with owners 1000 and 1001
  // give no answer rather than either of them. Broken lines are skipped and do not end the search.
  const std::vector<Case> cases = {
      {"the client's entry", heading + ours + tableLine(2, client, server, kEstablished, 1000),
       1000},
      {"no client entry", heading + ours, std::nullopt},
      {"an older connection in TIME_WAIT",
       heading + tableLine(2, client, server, kTimeWait, 0) + ours +
           tableLine(3, client, server, kEstablished, 1000),
       1000},
      {"two owners claim it",
       heading + ours + tableLine(2, client, server, kEstablished, 1000) +
           tableLine(3, client, server, kEstablished, 1001),
       std::nullopt},
      {"another client port",
       heading + ours + tableLine(2, endpoint("127.0.0.1", 40001), server, kEstablished, 1000),
       std::nullopt},
      {"another client address",
       heading + ours + tableLine(2, endpoint("127.0.0.2", 40000), server, kEstablished, 1000),
       std::nullopt},
      {"lines that do not parse",
       heading + "garbage\n   9: 0100007F:9C40\n" + ours +
           tableLine(2, client, server, kEstablished, 1000) + "  10: 0100007F:zz",
       1000},
      {"empty", "", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(tcpSocketOwner(c.table, client, server), c.owner) << c.what;
  }
}

// A server end accepted from `listener`, waiting for the client at most the usual patience.
UniqueFd acceptOne(int listener) {
  // The listener is non-blocking, so accepting without this wait could fail just because the
  // client is not there yet. poll counts in milliseconds: 30 seconds become 30000.
  pollfd entry{listener, POLLIN, 0};
  if (::poll(&entry, 1, static_cast<int>(test::kPatience * 1000)) != 1) return {};
  return UniqueFd(::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC));
}

TEST(TcpPeerTest, FindsUsBehindARealLoopbackConnection) {
  TcpListenResult listener = listenOnLoopback(0);
  ASSERT_TRUE(listener.socket) << listener.error;
  // Both connects can finish before anything is accepted, since the kernel queues completed
  // connections; one thread is enough.
  UniqueFd firstClient = test::connectLoopback(listener.port);
  UniqueFd secondClient = test::connectLoopback(listener.port);
  ASSERT_TRUE(firstClient && secondClient);
  UniqueFd first = acceptOne(listener.socket.get());
  UniqueFd second = acceptOne(listener.socket.get());
  ASSERT_TRUE(first && second);
  EXPECT_EQ(tcpPeerUid(first.get()), ::geteuid());

  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
  UniqueFd unixEnd(pair[0]);
  UniqueFd otherUnixEnd(pair[1]);
  // The Unix socket sits in the middle to show that it leaves an empty entry in its own place and
  // does not shift or spoil the answers around it.
  const int fds[] = {first.get(), unixEnd.get(), second.get()};
  std::vector<std::optional<uid_t>> expected = {::geteuid(), std::nullopt, ::geteuid()};
  EXPECT_EQ(tcpPeerUids(fds), expected);
}

TEST(TcpPeerTest, FindsAnotherUserBehindTheirConnection) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  constexpr uid_t kNobody = 65534;
  TcpListenResult listener = listenOnLoopback(0);
  ASSERT_TRUE(listener.socket) << listener.error;
  // Worked out before the fork, so the child only has to pass it to connect.
  const sockaddr_in address = endpoint("127.0.0.1", listener.port);
  // Keeps the child connected: its read returns once no write end is open. That is why the child
  // closes its own copy first and the parent closes the other after looking.
  int hold[2];
  ASSERT_EQ(::pipe(hold), 0);
  pid_t child = ::fork();
  if (child == 0) {
    // Only system calls here: the parent's other threads may hold locks.
    ::close(hold[1]);
    // The user id goes last, because without root the group calls would be refused. All three come
    // before the socket is made, so that it belongs to kNobody.
    if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) {
      ::_exit(1);
    }
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
      ::_exit(2);
    }
    char byte;
    ::read(hold[0], &byte, 1);  // stay connected until the parent has looked
    ::_exit(0);
  }
  ASSERT_GT(child, 0);
  ::close(hold[0]);
  UniqueFd accepted = acceptOne(listener.socket.get());
  // A failed accept becomes an empty owner instead of an assertion, which would return before the
  // pipe is closed and the child collected.
  std::optional<uid_t> owner = accepted ? tcpPeerUid(accepted.get()) : std::nullopt;
  ::close(hold[1]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // Exit status 1 means that the child could not change user, 2 that it could not connect.
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(owner, kNobody);
}

}  // namespace
}  // namespace tcp_peer_test
}  // namespace vantle::platform
