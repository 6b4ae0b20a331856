// For now only UTF-8 text: a file is read when its first bytes hold no NUL and are valid UTF-8.
#include "app/content/readers/document_reader.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace vantle::app::content {
namespace {

bool validUtf8(std::string_view bytes) {
  size_t i = 0;
  while (i < bytes.size()) {
    const auto lead = static_cast<unsigned char>(bytes[i]);
    const size_t length = lead < 0x80 ? 1 : (lead >> 5) == 6 ? 2 : (lead >> 4) == 14 ? 3
                                                           : (lead >> 3) == 30 ? 4 : 0;
    if (length == 0) return false;
    // A sequence cut by the end of what was read counts as valid.
    if (i + length > bytes.size()) return true;
    for (size_t k = 1; k < length; ++k)
      if ((static_cast<unsigned char>(bytes[i + k]) >> 6) != 2) return false;
    i += length;
  }
  return true;
}

}  // namespace

ReadOutcome readDocument(int fd, std::string_view /*name*/, const ReadLimits& limits) {
  ReadOutcome outcome;
  struct stat facts {};
  if (::fstat(fd, &facts) != 0 || !S_ISREG(facts.st_mode)) {
    outcome.reason = "not a regular file";
    return outcome;
  }
  if (static_cast<uint64_t>(facts.st_size) > limits.maxFileBytes) {
    outcome.status = ReadStatus::skipped;
    outcome.reason = "over 256 MB";
    return outcome;
  }
  std::string text;
  char buffer[1 << 16];
  off_t offset = 0;
  while (text.size() < limits.maxTextBytes) {
    const ssize_t got = ::pread(fd, buffer, sizeof buffer, offset);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      outcome.reason = "could not be read";
      return outcome;
    }
    if (got == 0) break;
    text.append(buffer, static_cast<size_t>(got));
    offset += got;
  }
  if (text.size() > limits.maxTextBytes) text.resize(limits.maxTextBytes);
  const std::string_view head = std::string_view(text).substr(0, 8192);
  if (head.find('\0') != std::string_view::npos || !validUtf8(head)) {
    outcome.status = ReadStatus::skipped;
    outcome.reason = "a binary file";
    return outcome;
  }
  outcome.status = ReadStatus::read;
  outcome.document.text = std::move(text);
  return outcome;
}

}  // namespace vantle::app::content
