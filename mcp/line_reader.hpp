// Reading the MCP connection's input: one message per line, in bytes, from a descriptor.
#pragma once

#include <array>
#include <optional>
#include <stdexcept>
#include <string>

#include "platform/deadline.hpp"

namespace vantle::mcp {

class LineReader {
 public:
  // Input ended (end of file or a read error) and nothing is left in the buffer.
  struct EndOfInput {};
  // The deadline passed before a whole line arrived.
  struct TimedOut {};

  // The server's reader reads descriptor 0; tests and the fuzzer give another.
  explicit LineReader(int fd = 0) : fd_(fd) {}

  // The next line without its newline and without trailing tabs, carriage returns and spaces.
  // A line already buffered is returned even after the deadline; the last bytes before the end of
  // input count as a line. Throws EndOfInput or TimedOut. Any deadline works, however far away.
  std::string readLine(const std::optional<platform::Deadline>& deadline = std::nullopt);

  // Reads `fd` from now on, with nothing buffered: the same as a new reader, without building
  // and copying one.
  void restart(int fd);

 private:
  std::optional<std::string> takeBufferedLine();
  // Waits for input until the deadline; false when it passed first.
  bool waitForInput(const platform::Deadline& deadline) const;

  int fd_;
  std::string buffer_;
  size_t start_ = 0;    // where the unreturned bytes of buffer_ begin
  size_t scanned_ = 0;  // bytes after start_ already known to hold no newline
  std::array<char, 65536> chunk_{};
};

// Removes trailing tab, carriage return and space bytes.
void trimLineEnd(std::string& line);

}  // namespace vantle::mcp
