// Reading a whole file as UTF-8 text.
#include "platform/text_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "platform/regular_file.hpp"
#include "platform/unique_fd.hpp"

namespace vantle::platform {
namespace {

// An empty `file` is taken as an open that has just failed, and errno is read for the reason.
// Callers therefore pass the new descriptor straight in, with no other call between.
std::variant<std::string, TextFileError> readUntilTheEnd(const UniqueFd& file, size_t maxBytes) {
  if (!file) return TextFileError{std::strerror(errno)};
  // Read until the end rather than by the size the file reports: files under /proc report 0.
  std::string content;
  char buffer[65536];
  while (true) {
    ssize_t count = read(file.get(), buffer, sizeof buffer);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) return TextFileError{std::strerror(errno)};
    if (count == 0) break;
    // `content` never grows past `maxBytes`, so the subtraction cannot wrap. With a limit of
    // 100000, a first read of 65536 leaves 34464; a next one of 34464 still fits, one byte more is
    // refused.
    if (static_cast<size_t>(count) > maxBytes - content.size()) {
      return TextFileError{"the file is larger than " + std::to_string(maxBytes) + " bytes"};
    }
    content.append(buffer, static_cast<size_t>(count));
  }
  return content;
}

// An empty file gives an empty string, not nothing; only an error becomes nothing.
std::optional<std::string> contentIfAny(std::variant<std::string, TextFileError> read) {
  if (auto* content = std::get_if<std::string>(&read)) return std::move(*content);
  return std::nullopt;
}

// An earlier read error passes through unchanged, and an empty file counts as valid text.
std::variant<std::string, TextFileError> asText(std::variant<std::string, TextFileError> read) {
  if (auto* content = std::get_if<std::string>(&read); content && !isValidUtf8(*content)) {
    return TextFileError{"the file is not UTF-8 text"};
  }
  return read;
}

}  // namespace

// A plain open waits on a FIFO until a writer comes, unlike the openRegularFile() route.
std::variant<std::string, TextFileError> readFileBytes(const std::string& path, size_t maxBytes) {
  return readUntilTheEnd(UniqueFd(::open(path.c_str(), O_RDONLY | O_CLOEXEC)), maxBytes);
}

std::optional<std::string> readOwnFile(const std::string& path) {
  return contentIfAny(readUntilTheEnd(openRegularFile(path), SIZE_MAX));
}

std::optional<std::string> readFileBytesIfAny(const std::string& path) {
  return contentIfAny(readFileBytes(path));
}

std::variant<std::string, TextFileError> readTextFile(const std::string& path, size_t maxBytes) {
  return asText(readFileBytes(path, maxBytes));
}

std::variant<std::string, TextFileError> readOwnTextFile(const std::string& path) {
  return asText(readUntilTheEnd(openRegularFile(path), SIZE_MAX));
}

}  // namespace vantle::platform
