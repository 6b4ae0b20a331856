// Opening the local port's socket: where it goes, what it does to what was there before, and
// what it removes when it closes.
#include "platform/port_listener.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>

#include "platform/message_port.hpp"
#include "tests/platform/socket_client.hpp"
#include "tests/support/sandbox.hpp"
#include "tests/support/scoped_environment.hpp"

namespace vantle::platform {
namespace port_listener_test {
namespace {

// Opens a named local port in a sandboxed runtime folder and checks what happens to whatever
// already sits at its path. A live socket or anything that is not a socket must make opening fail
// and stay untouched, while a socket nobody answers on is replaced. Further tests cover closing,
// where a listener removes its own socket but not a successor's, and the making of a private
// folder. Inode numbers serve as proof of whether the file at a path is still the same one.
constexpr const char* kPortName = "vantle-test.port";

class PortListenerTest : public ::testing::Test {
 protected:
  std::string socketPath() const { return sandbox.runtimeDir + "/" + kPortName; }

  static PortListener openOrFail() {
    PortListenResult opened = PortListener::open(kPortName);
    EXPECT_TRUE(opened.listener) << opened.error;
    // ASSERT macros return void, so they cannot be used in a function that returns a value.
    // Throwing stops the test before the empty optional is dereferenced.
    if (!opened.listener) throw std::runtime_error(opened.error);
    return std::move(*opened.listener);
  }

  // A socket file at `path` that nobody listens on, as a crashed owner leaves behind.
  static void leaveStaleSocket(const std::string& path) {
    // Closing the descriptor at the end of this function does not remove the file that bind made,
    // and that leftover file is the stale socket.
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    ASSERT_EQ(::bind(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  }

  // Gives 0 when nothing is at the path. It uses lstat so that a symbolic link is reported itself,
  // not its target.
  static ino_t inodeOf(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 ? info.st_ino : 0;
  }

  testing::Sandbox sandbox;
  // Declared after sandbox because it reads runtimeDir. It is also destroyed first, so the
  // variable is restored before the sandbox goes.
  testing::ScopedEnvironment runtime{"XDG_RUNTIME_DIR", sandbox.runtimeDir.c_str()};
};

TEST_F(PortListenerTest, ListensInTheRuntimeFolderForUsAlone) {
  PortListener listener = openOrFail();
  EXPECT_EQ(listener.path(), socketPath());
  struct stat info {};
  ASSERT_EQ(::lstat(socketPath().c_str(), &info), 0);
  EXPECT_TRUE(S_ISSOCK(info.st_mode));
  EXPECT_EQ(info.st_mode & 07777, 0600u);
  EXPECT_TRUE(portExists(kPortName, test::kPatience));
  // Non-blocking is a flag of the open file and close-on-exec one of the descriptor, so each needs
  // its own fcntl query.
  int flags = ::fcntl(listener.socket(), F_GETFL);
  EXPECT_TRUE(flags & O_NONBLOCK);
  EXPECT_TRUE(::fcntl(listener.socket(), F_GETFD) & FD_CLOEXEC);
}

TEST_F(PortListenerTest, RefusesWhileAnotherOwnerAnswers) {
  PortListener first = openOrFail();
  ino_t inode = inodeOf(socketPath());
  PortListenResult second = PortListener::open(kPortName);
  EXPECT_FALSE(second.listener);
  EXPECT_NE(second.error.find("already running"), std::string::npos) << second.error;
  EXPECT_NE(second.error.find(socketPath()), std::string::npos) << second.error;
  // The same inode shows that the refused attempt did not remove and recreate the first owner's
  // socket.
  EXPECT_EQ(inodeOf(socketPath()), inode);
  EXPECT_TRUE(portExists(kPortName, test::kPatience));
}

TEST_F(PortListenerTest, ReplacesASocketNobodyAnswersOn) {
  leaveStaleSocket(socketPath());
  // Held open so that its inode number cannot be reused for the new socket.
  UniqueFd staleFile(::open(socketPath().c_str(), O_PATH | O_CLOEXEC));
  ino_t stale = inodeOf(socketPath());
  ASSERT_TRUE(staleFile && stale != 0);
  PortListener listener = openOrFail();
  EXPECT_NE(inodeOf(socketPath()), stale);
  EXPECT_TRUE(portExists(kPortName, test::kPatience));
}

TEST_F(PortListenerTest, LeavesAnythingButASocketAlone) {
  const std::string elsewhere = sandbox.root + "/elsewhere";
  std::ofstream(elsewhere) << "not ours";
  const std::vector<std::pair<const char*, std::function<void(const std::string&)>>> cases = {
      {"file", [](const std::string& path) { std::ofstream(path) << "keep me"; }},
      {"folder", [](const std::string& path) { ::mkdir(path.c_str(), 0700); }},
      {"link", [&](const std::string& path) { ::symlink(elsewhere.c_str(), path.c_str()); }},
      {"dangling link", [](const std::string& path) { ::symlink("/nonexistent", path.c_str()); }},
      {"fifo", [](const std::string& path) { ::mkfifo(path.c_str(), 0600); }},
  };
  // Each kind is made at the port's path, must survive a refused open with the same inode and
  // mode, and is then removed to clear the path for the next. The checks use lstat so that the two
  // links are compared themselves; following the dangling one would fail.
  for (const auto& [kind, make] : cases) {
    make(socketPath());
    struct stat before {};
    ASSERT_EQ(::lstat(socketPath().c_str(), &before), 0) << kind;
    PortListenResult opened = PortListener::open(kPortName);
    EXPECT_FALSE(opened.listener) << kind;
    EXPECT_NE(opened.error.find("not a socket"), std::string::npos) << opened.error << " " << kind;
    struct stat after {};
    ASSERT_EQ(::lstat(socketPath().c_str(), &after), 0) << kind;
    EXPECT_EQ(after.st_ino, before.st_ino) << kind;
    EXPECT_EQ(after.st_mode, before.st_mode) << kind;
    std::filesystem::remove(socketPath());
  }
  // Shows that the link was not followed either: its target still holds the original text.
  std::ifstream kept(elsewhere);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "not ours");
}

TEST_F(PortListenerTest, RemovesItsSocketWhenClosed) {
  { PortListener listener = openOrFail(); }
  EXPECT_EQ(inodeOf(socketPath()), 0u);
  EXPECT_FALSE(portExists(kPortName, test::kPatience));
}

TEST_F(PortListenerTest, LeavesASuccessorsSocketInPlace) {
  // Held in an optional so that the old listener can be destroyed at a chosen moment, after the
  // successor has taken the path.
  std::optional<PortListener> old;
  old.emplace(openOrFail());
  // The old server stops answering; a successor finds the socket stale and takes the path over
  // before the old listener object is gone.
  old->takeSocket().reset();
  PortListener successor = openOrFail();
  ino_t successorInode = inodeOf(socketPath());
  // The path now belongs to the successor, so a cleanup that went by the path alone would delete a
  // live socket.
  old.reset();
  EXPECT_EQ(inodeOf(socketPath()), successorInode);
  EXPECT_TRUE(portExists(kPortName, test::kPatience));
}

TEST_F(PortListenerTest, ReportsAMissingRuntimeFolder) {
  const std::string missing = sandbox.root + "/no-such-runtime";
  // Overrides the fixture's value for this test only. Being a local, it is undone before the
  // fixture's own variable is restored.
  testing::ScopedEnvironment gone("XDG_RUNTIME_DIR", missing.c_str());
  PortListenResult opened = PortListener::open(kPortName);
  EXPECT_FALSE(opened.listener);
  EXPECT_NE(opened.error.find(missing), std::string::npos) << opened.error;
}

TEST_F(PortListenerTest, RefusesPortNamesThatAreNotPlainNames) {
  // The name is joined to the runtime folder, so one that is empty, made of dots or contains a
  // slash could point at the folder itself or outside it.
  for (const char* name : {"", ".", "..", "../escape", "a/b"}) {
    PortListenResult opened = PortListener::open(name);
    EXPECT_FALSE(opened.listener) << name;
    EXPECT_NE(opened.error.find("invalid port name"), std::string::npos)
        << opened.error << " " << name;
  }
}

TEST_F(PortListenerTest, FallbackFolderIsMadePrivateOrRefused) {
  const std::string missing = sandbox.root + "/made";
  // A umask that would leave the new folder unusable: the folder must still come out 0700.
  mode_t oldMask = ::umask(0277);
  // Under this umask a plain mkdir with 0700 would give 0700 & ~0277 = 0500, a folder its owner
  // cannot write to.
  EXPECT_EQ(preparePrivateFolder(missing), std::nullopt);
  ::umask(oldMask);
  struct stat info {};
  ASSERT_EQ(::lstat(missing.c_str(), &info), 0);
  EXPECT_TRUE(S_ISDIR(info.st_mode));
  EXPECT_EQ(info.st_mode & 07777, 0700u);
  EXPECT_EQ(preparePrivateFolder(missing), std::nullopt);  // already there and fit

  const std::string open = sandbox.root + "/open";
  ASSERT_EQ(::mkdir(open.c_str(), 0700), 0);
  ::chmod(open.c_str(), 0755);
  const std::string link = sandbox.root + "/link";
  ASSERT_EQ(::symlink(missing.c_str(), link.c_str()), 0);
  const std::string file = sandbox.root + "/file";
  std::ofstream(file) << "";
  // Each is unfit for one reason: open lets others in with 0755, link leads to a folder that is
  // itself fit but is still a link, and file is no folder. The message must name the path.
  for (const std::string& unfit : {open, link, file}) {
    std::optional<std::string> problem = preparePrivateFolder(unfit);
    ASSERT_TRUE(problem) << unfit;
    EXPECT_NE(problem->find(unfit), std::string::npos) << *problem;
  }
  ASSERT_EQ(::lstat(open.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0755u);  // reported, not changed
}

}  // namespace
}  // namespace port_listener_test
}  // namespace vantle::platform
