// Reading which release of the C library a file holds.
#include "platform/c_library_release.hpp"

#include <gnu/libc-version.h>
#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>

#include "tests/support/sandbox.hpp"

namespace vantle::platform {
namespace c_library_release_test {
namespace {

struct BannerCase {
  const char* name;
  std::string content;
  std::optional<std::string> release;
};

std::string binary(size_t size) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 7 % 251);
  return bytes;
}

TEST(CLibraryReleaseTest, ReadsTheReleaseFromTheBanner) {
  const std::string banner =
      "GNU C Library (Debian GLIBC 2.36-9+deb12u13) stable release version 2.36.\n";
  const BannerCase cases[] = {
      {"amid other bytes", binary(5000) + banner + "Copyright (C) 2022" + binary(5000), "2.36"},
      {"a development release", "GNU C Library development release version 2.40.9000.\n",
       "2.40.9000"},
      {"at the very end", binary(70000) + banner.substr(0, banner.size() - 2), "2.36"},
      // Not an ELF file of this machine's kind, though it starts like one: the whole is read.
      {"a broken ELF header", std::string("\x7f") + "ELF" + binary(100) + banner, "2.36"},
      {"a later banner after one with no number", "release version x.\n" + banner, "2.36"},
      {"no dot in the number", "stable release version 2.\n", std::nullopt},
      {"no banner", binary(200000), std::nullopt},
      {"empty", "", std::nullopt},
  };
  vantle::testing::Sandbox sandbox;
  for (const BannerCase& c : cases) {
    std::string path = sandbox.home + "/libc.so.6";
    std::ofstream(path, std::ios::binary | std::ios::trunc) << c.content;
    EXPECT_EQ(cLibraryRelease(path), c.release) << c.name;
  }
  EXPECT_EQ(cLibraryRelease(sandbox.home + "/missing"), std::nullopt);
}

// The tests are linked dynamically: the library they run with is the system's.
TEST(CLibraryReleaseTest, TheSystemsLibraryIsTheOneThisProgramRunsWith) {
  EXPECT_EQ(systemCLibraryRelease(), std::string(::gnu_get_libc_version())) << systemCLibraryPath();
}

}  // namespace
}  // namespace c_library_release_test
}  // namespace vantle::platform
