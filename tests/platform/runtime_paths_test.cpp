// Where the app's socket is looked for.
#include "platform/runtime_paths.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/support/sandbox.hpp"
#include "tests/support/scoped_environment.hpp"

namespace vantle::platform {
namespace runtime_paths_test {
namespace {

using testing::ScopedEnvironment;

// Checks where the socket's path leads and which folders count as private. An absolute
// XDG_RUNTIME_DIR becomes the parent of the socket, while an empty or relative value is ignored
// and leaves the per-user folder under /tmp as the only other choice.
TEST(RuntimePathsTest, SocketLivesInTheRuntimeFolder) {
  ScopedEnvironment runtime("XDG_RUNTIME_DIR", "/run/user/1000");
  EXPECT_EQ(localPortPath("com.quietforge.Vantle.cli"), "/run/user/1000/com.quietforge.Vantle.cli");
}

TEST(RuntimePathsTest, RelativeOrEmptyRuntimeFolderDoesNotCount) {
  for (const char* value : {"", "run/user", "~/run"}) {
    ScopedEnvironment runtime("XDG_RUNTIME_DIR", value);
    EXPECT_FALSE(absoluteEnvironmentPath("XDG_RUNTIME_DIR")) << value;
    auto path = localPortPath("p");
    // No path at all is also accepted here; what must not happen is a path built from the ignored
    // value.
    if (path) {
      EXPECT_EQ(*path, fallbackRuntimeDirectory() + "/p");
    }
  }
}

TEST(RuntimePathsTest, FallbackFolderIsPerUser) {
  EXPECT_EQ(fallbackRuntimeDirectory(), "/tmp/vantle-" + std::to_string(geteuid()));
}

TEST(RuntimePathsTest, OnlyAPrivateRealFolderIsTrusted) {
  testing::Sandbox sandbox;
  std::string folder = sandbox.root + "/private";
  ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
  EXPECT_TRUE(isPrivateFolder(folder));
  // One bit for group or others is enough to fail: 0750 lets the group in, 0701 gives others
  // search only.
  chmod(folder.c_str(), 0750);
  EXPECT_FALSE(isPrivateFolder(folder));
  chmod(folder.c_str(), 0701);
  EXPECT_FALSE(isPrivateFolder(folder));
  // Private again, so that the link below can fail only for being a link.
  chmod(folder.c_str(), 0700);
  std::string link = sandbox.root + "/link";
  ASSERT_EQ(symlink(folder.c_str(), link.c_str()), 0);
  EXPECT_FALSE(isPrivateFolder(link));
  EXPECT_FALSE(isPrivateFolder(sandbox.root + "/missing"));
  std::string file = sandbox.root + "/file";
  close(creat(file.c_str(), 0600));
  EXPECT_FALSE(isPrivateFolder(file));
}

}  // namespace
}  // namespace runtime_paths_test
}  // namespace vantle::platform
