// Who is on the other end of a loopback TCP connection.
//
// TCP carries no credentials the way a Unix socket does (SO_PEERCRED), but on one machine the
// kernel knows both ends: /proc/net/tcp lists every IPv4 socket with its local and remote address
// and the uid that owns it. The client's socket is the entry whose local address is the peer's
// and whose remote address is ours.
#pragma once

#include <netinet/in.h>
#include <sys/types.h>

#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace vantle::platform {

// The uid owning the socket at `local` that is connected to `remote`, looked up in `table` (the
// text of /proc/net/tcp). Entries in TIME_WAIT or LISTEN own nothing and are skipped. Nothing
// when no entry matches, or when several match with different uids.
std::optional<uid_t> tcpSocketOwner(std::string_view table, const sockaddr_in& local,
                                    const sockaddr_in& remote);

// The uid of the process on the other end of the accepted IPv4 connection `fd`, or nothing when it
// cannot be determined (not IPv4, the entry is gone, /proc unreadable).
std::optional<uid_t> tcpPeerUid(int fd);

// tcpPeerUid() for many connections with one read of /proc/net/tcp, which can be long on a busy
// machine. The result has one entry per fd, in order.
std::vector<std::optional<uid_t>> tcpPeerUids(std::span<const int> fds);

}  // namespace vantle::platform
