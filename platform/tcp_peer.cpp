// Who is on the other end of a loopback TCP connection.
#include "platform/tcp_peer.hpp"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <string>

#include "platform/unique_fd.hpp"

namespace vantle::platform {
namespace {

// The states /proc/net/tcp prints in hexadecimal that belong to no process: a TIME_WAIT entry
// can share its addresses with a newer connection (loopback ports are reused quickly), and a
// listener has no remote end.
constexpr unsigned kTimeWait = 0x06;
constexpr unsigned kListen = 0x0A;

// One socket of the table. Addresses are kept as the kernel prints them: the raw 32-bit value of
// the network-order address, and the port in host order.
struct Entry {
  uint32_t localAddress = 0;
  uint32_t localPort = 0;
  uint32_t remoteAddress = 0;
  uint32_t remotePort = 0;
  unsigned state = 0;
  uid_t uid = 0;
};

template <typename Number>
bool parseNumber(std::string_view text, Number& out, int base) {
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out, base);
  return error == std::errc() && end == text.data() + text.size();
}

// "0100007F:1F90" into its address and port.
bool parseEndpoint(std::string_view text, uint32_t& address, uint32_t& port) {
  size_t colon = text.find(':');
  return colon != std::string_view::npos && parseNumber(text.substr(0, colon), address, 16) &&
         parseNumber(text.substr(colon + 1), port, 16);
}

// The fields of one line, split at blanks.
std::vector<std::string_view> fieldsOf(std::string_view line) {
  std::vector<std::string_view> fields;
  size_t at = 0;
  while (true) {
    at = line.find_first_not_of(' ', at);
    if (at == std::string_view::npos) break;
    size_t end = line.find(' ', at);
    if (end == std::string_view::npos) end = line.size();
    fields.push_back(line.substr(at, end - at));
    at = end;
  }
  return fields;
}

// The table's entries; the heading and any line that does not parse are left out.
std::vector<Entry> parseTable(std::string_view table) {
  std::vector<Entry> entries;
  while (!table.empty()) {
    size_t end = table.find('\n');
    std::string_view line = table.substr(0, end);
    table.remove_prefix(end == std::string_view::npos ? table.size() : end + 1);
    // sl, local, remote, st, tx:rx queue, tr:when, retransmits, uid, ...
    std::vector<std::string_view> fields = fieldsOf(line);
    Entry entry;
    if (fields.size() < 8 || !parseEndpoint(fields[1], entry.localAddress, entry.localPort) ||
        !parseEndpoint(fields[2], entry.remoteAddress, entry.remotePort) ||
        !parseNumber(fields[3], entry.state, 16) || !parseNumber(fields[7], entry.uid, 10)) {
      continue;
    }
    entries.push_back(entry);
  }
  return entries;
}

std::optional<uid_t> ownerIn(const std::vector<Entry>& entries, const sockaddr_in& local,
                             const sockaddr_in& remote) {
  std::optional<uid_t> owner;
  for (const Entry& entry : entries) {
    if (entry.state == kTimeWait || entry.state == kListen) continue;
    if (entry.localAddress != local.sin_addr.s_addr || entry.localPort != ntohs(local.sin_port) ||
        entry.remoteAddress != remote.sin_addr.s_addr ||
        entry.remotePort != ntohs(remote.sin_port)) {
      continue;
    }
    if (owner && *owner != entry.uid) return std::nullopt;  // ambiguous: trust neither
    owner = entry.uid;
  }
  return owner;
}

std::optional<std::string> readProcTable() {
  UniqueFd fd(::open("/proc/net/tcp", O_RDONLY | O_CLOEXEC));
  if (!fd) return std::nullopt;
  std::string text;
  char chunk[65536];
  while (true) {
    ssize_t got = ::read(fd.get(), chunk, sizeof chunk);
    if (got > 0) {
      text.append(chunk, static_cast<size_t>(got));
    } else if (got == 0) {
      return text;
    } else if (errno != EINTR) {
      return std::nullopt;
    }
  }
}

// The connection's two ends: the peer's address and ours.
bool endpointsOf(int fd, sockaddr_in& peer, sockaddr_in& ours) {
  socklen_t peerSize = sizeof peer;
  socklen_t ourSize = sizeof ours;
  return ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerSize) == 0 &&
         ::getsockname(fd, reinterpret_cast<sockaddr*>(&ours), &ourSize) == 0 &&
         peerSize == sizeof peer && ourSize == sizeof ours && peer.sin_family == AF_INET &&
         ours.sin_family == AF_INET;
}

}  // namespace

std::optional<uid_t> tcpSocketOwner(std::string_view table, const sockaddr_in& local,
                                    const sockaddr_in& remote) {
  return ownerIn(parseTable(table), local, remote);
}

std::optional<uid_t> tcpPeerUid(int fd) { return tcpPeerUids(std::span<const int>(&fd, 1))[0]; }

std::vector<std::optional<uid_t>> tcpPeerUids(std::span<const int> fds) {
  std::vector<std::optional<uid_t>> uids(fds.size());
  if (fds.empty()) return uids;
  std::optional<std::string> table = readProcTable();
  if (!table) return uids;
  std::vector<Entry> entries = parseTable(*table);
  for (size_t i = 0; i < fds.size(); ++i) {
    sockaddr_in peer{};
    sockaddr_in ours{};
    if (endpointsOf(fds[i], peer, ours)) uids[i] = ownerIn(entries, peer, ours);
  }
  return uids;
}

}  // namespace vantle::platform
