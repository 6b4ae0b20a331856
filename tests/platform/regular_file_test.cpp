// Opening the programs' own files: only a regular file is taken, and nothing is waited on.
#include "platform/regular_file.hpp"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>

#include "tests/support/sandbox.hpp"

namespace vantle::platform {
namespace regular_file_test {
namespace {

namespace fs = std::filesystem;

// Opens one kind of path per table row with openRegularFile and checks how it turns out. A row's
// make function creates the object inside the fixture's sandbox and returns its path, which the
// test opens with the row's flags. An error of 0 calls for a valid descriptor, any other value for
// an empty one with that errno. gtest builds a new fixture for each row, so rows can use the same
// file names.
struct OpenCase {
  const char* name;
  std::function<std::string(const std::string& folder)> make;  // returns the path to open
  int flags;
  int error;  // 0: opened
};

class RegularFileTest : public ::testing::TestWithParam<OpenCase> {
 protected:
  testing::Sandbox sandbox;
};

std::string regularFile(const std::string& folder) {
  // The temporary stream is destroyed at the end of this statement, so the content is written and
  // the file closed before the path is returned.
  std::ofstream(folder + "/file") << "content";
  return folder + "/file";
}

// With no writer, a non-blocking open for reading succeeds, so the EINVAL row depends on a check
// of the file type. With no reader, a non-blocking open for writing fails by itself with ENXIO.
std::string fifo(const std::string& folder) {
  ::mkfifo((folder + "/fifo").c_str(), 0600);
  return folder + "/fifo";
}

TEST_P(RegularFileTest, TakesOnlyARegularFileAndNeverWaits) {
  const std::string path = GetParam().make(sandbox.root);
  // Cleared so that an error left behind by make cannot pass for the one expected.
  errno = 0;
  UniqueFd fd = openRegularFile(path, GetParam().flags);
  if (GetParam().error == 0) {
    ASSERT_TRUE(fd) << std::strerror(errno);
    // No row passes O_CLOEXEC, so the flag has to come from openRegularFile itself.
    EXPECT_EQ(::fcntl(fd.get(), F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
  } else {
    EXPECT_FALSE(fd);
    EXPECT_EQ(errno, GetParam().error) << std::strerror(errno);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RegularFileTest,
    ::testing::Values(
        OpenCase{"RegularFile", regularFile, O_RDONLY, 0},
        OpenCase{"RegularFileForAppending", regularFile, O_WRONLY | O_APPEND, 0},
        OpenCase{"LinkToARegularFile",
                 [](const std::string& folder) {
                   fs::create_symlink(regularFile(folder), folder + "/link");
                   return folder + "/link";
                 },
                 O_RDONLY, 0},
        OpenCase{"LinkRefusedWhereAsked",
                 [](const std::string& folder) {
                   fs::create_symlink(regularFile(folder), folder + "/link");
                   return folder + "/link";
                 },
                 O_RDONLY | O_NOFOLLOW, ELOOP},
        OpenCase{"Missing", [](const std::string& folder) { return folder + "/missing"; }, O_RDONLY,
                 ENOENT},
        OpenCase{"Folder", [](const std::string& folder) { return folder; }, O_RDONLY, EISDIR},
        // Nobody holds the other end: a blocking open would wait for ever.
        OpenCase{"FifoForReading", fifo, O_RDONLY, EINVAL},
        OpenCase{"FifoForAppending", fifo, O_WRONLY | O_APPEND, ENXIO},
        OpenCase{"Device", [](const std::string&) { return std::string("/dev/zero"); }, O_RDONLY,
                 EINVAL},
        OpenCase{"Socket",
                 [](const std::string& folder) {
                   const std::string path = folder + "/socket";
                   sockaddr_un address{};
                   address.sun_family = AF_UNIX;
                   std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
                   // Binding creates the socket's file, and closing the descriptor does not remove
                   // it, so the returned path still names a socket.
                   const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
                   ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
                   ::close(fd);
                   return path;
                 },
                 O_RDONLY, ENXIO}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace regular_file_test
}  // namespace vantle::platform
