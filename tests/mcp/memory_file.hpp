// Files in memory that stand for the MCP connection's input and output in tests.
#pragma once

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <string>

#include "platform/unique_fd.hpp"

namespace vantle::testing {

// A file holding `contents`, read from its start.
inline platform::UniqueFd memoryFile(const std::string& contents = "") {
  platform::UniqueFd fd(::memfd_create("mcp-test", MFD_CLOEXEC));
  EXPECT_EQ(::write(fd.get(), contents.data(), contents.size()),
            static_cast<ssize_t>(contents.size()));
  ::lseek(fd.get(), 0, SEEK_SET);
  return fd;
}

// Everything in the file, from its start.
inline std::string contentsOf(int fd) {
  std::string text;
  ::lseek(fd, 0, SEEK_SET);
  char chunk[65536];
  ssize_t got;
  while ((got = ::read(fd, chunk, sizeof chunk)) > 0) text.append(chunk, got);
  return text;
}

}  // namespace vantle::testing
