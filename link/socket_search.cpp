// The plain TCP search service of the app on the loopback address.
#include "link/socket_search.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "link/errors.hpp"
#include "link/output.hpp"
#include "platform/unique_fd.hpp"

namespace vantle::link {

void socketSearch(std::string_view query, uint16_t port) {
  platform::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd) {
    printErrorLine("error: socket()");
    throw BareFailure{};
  }
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = inet_addr("127.0.0.1");
  int connected;
  do {
    connected = ::connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address);
  } while (connected != 0 && errno == EINTR);
  if (connected != 0) {
    printErrorLine("error: cannot connect to localhost:" + std::to_string(port));
    throw BareFailure{};
  }

  std::string line(query);
  line += '\n';
  std::string_view rest = line;
  while (!rest.empty()) {
    ssize_t sent = ::send(fd.get(), rest.data(), rest.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) break;  // the app hung up; print whatever it still says
    rest.remove_prefix(static_cast<size_t>(sent));
  }

  char buffer[65536];
  while (true) {
    ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    writeOut(std::string_view(buffer, static_cast<size_t>(got)));
  }
}

}  // namespace vantle::link
