// Reading the MCP connection's input: one message per line, in bytes, from a descriptor.
//
// The buffer keeps an offset to its first unreturned byte and how far it has been searched for
// a newline, so a huge line that arrives in many chunks, or many small lines in one read, cost
// time in proportion to their bytes rather than to their square.
#include "mcp/line_reader.hpp"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace vantle::mcp {

void trimLineEnd(std::string& line) {
  size_t end = line.size();
  while (end > 0 && (line[end - 1] == '\t' || line[end - 1] == '\r' || line[end - 1] == ' ')) --end;
  line.resize(end);
}

std::optional<std::string> LineReader::takeBufferedLine() {
  const char* begin = buffer_.data() + start_ + scanned_;
  size_t left = buffer_.size() - start_ - scanned_;
  const void* newline = left == 0 ? nullptr : std::memchr(begin, '\n', left);
  if (newline == nullptr) {
    scanned_ = buffer_.size() - start_;
    return std::nullopt;
  }
  size_t end = static_cast<const char*>(newline) - buffer_.data();
  std::string line = buffer_.substr(start_, end - start_);
  start_ = end + 1;
  scanned_ = 0;
  if (start_ == buffer_.size()) {
    buffer_.clear();
    start_ = 0;
  }
  trimLineEnd(line);
  return line;
}

bool LineReader::waitForInput(const platform::Deadline& deadline) const {
  // poll() takes at most INT_MAX milliseconds (about 24.8 days); a later deadline is waited for
  // in several polls.
  while (true) {
    pollfd entry{fd_, POLLIN, 0};
    int ready = ::poll(&entry, 1, deadline.pollMilliseconds());
    if (ready != 0) return true;  // readable, hung up, or an error that the read will report
    if (deadline.passed()) return false;
  }
}

void LineReader::restart(int fd) {
  fd_ = fd;
  buffer_.clear();
  start_ = scanned_ = 0;
}

std::string LineReader::readLine(const std::optional<platform::Deadline>& deadline) {
  while (true) {
    if (auto line = takeBufferedLine()) return *line;
    if (deadline && !waitForInput(*deadline)) throw TimedOut{};
    ssize_t got;
    do {
      got = ::read(fd_, chunk_.data(), chunk_.size());
    } while (got < 0 && errno == EINTR);
    if (got <= 0) {
      if (start_ == buffer_.size()) {
        buffer_.clear();
        start_ = scanned_ = 0;
        throw EndOfInput{};
      }
      std::string line = buffer_.substr(start_);
      buffer_.clear();
      start_ = scanned_ = 0;
      trimLineEnd(line);
      return line;
    }
    if (start_ > 0 && start_ >= buffer_.size() / 2) {
      // Drop the bytes already returned before the buffer grows again.
      buffer_.erase(0, start_);
      start_ = 0;
    }
    buffer_.append(chunk_.data(), static_cast<size_t>(got));
  }
}

}  // namespace vantle::mcp
