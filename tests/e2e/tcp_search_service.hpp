// A stand-in for the app's TCP search service on a free loopback port, for the tests of
// `vantle search --socket`.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace vantle::e2e {

// A stand-in for the app's TCP search service that records every byte it receives until the
// client hangs up, and answers as told: with a text, never, or not even by accepting.
class TcpSearchService {
 public:
  enum class Mode { answer, silent, neverAccept };

  TcpSearchService(Mode mode, std::string answer = "") {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t size = sizeof address;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size);
    port_ = ntohs(address.sin_port);
    ::listen(fd_, 0);
    if (mode == Mode::neverAccept) {
      // Fill the backlog with connections of our own, so that the kernel drops the next one's
      // handshake and its connect waits.
      for (int i = 0; i < 4; ++i) {
        int filler = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        ::connect(filler, reinterpret_cast<sockaddr*>(&address), sizeof address);
        fillers_.push_back(filler);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      return;
    }
    thread_ = std::thread([this, mode, answer] {
      int client = ::accept(fd_, nullptr, nullptr);
      if (client < 0) return;
      char buffer[4096];
      bool answered = false;
      while (true) {
        ssize_t got = ::read(client, buffer, sizeof buffer);
        if (got <= 0) break;
        received_.append(buffer, static_cast<size_t>(got));
        if (mode == Mode::answer && !answered && received_.find('\n') != std::string::npos) {
          (void)!::write(client, answer.data(), answer.size());
          ::shutdown(client, SHUT_WR);
          answered = true;
        }
      }
      ::close(client);
    });
  }
  ~TcpSearchService() {
    ::shutdown(fd_, SHUT_RDWR);
    if (thread_.joinable()) thread_.join();
    for (int filler : fillers_) ::close(filler);
    ::close(fd_);
  }
  std::string port() const { return std::to_string(port_); }
  // Everything the client sent; read once it has ended.
  const std::string& received() {
    if (thread_.joinable()) thread_.join();
    return received_;
  }

 private:
  int fd_ = -1;
  uint16_t port_ = 0;
  std::vector<int> fillers_;
  std::string received_;
  std::thread thread_;
};

}  // namespace vantle::e2e
