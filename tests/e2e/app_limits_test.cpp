// The real app at the system's limits: few file descriptors while many idle clients hold
// connections, and folder trees whose paths are longer than PATH_MAX.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <thread>

#include "platform/directory_listing.hpp"
#include "tests/e2e/real_app.hpp"
#include "tests/platform/socket_client.hpp"
#include "tests/support/deep_tree.hpp"

namespace vantle::e2e {
namespace app_limits_test {
namespace {

namespace fs = std::filesystem;
using platform::UniqueFd;

constexpr int kIdleClients = 1100;

size_t openDescriptors(pid_t pid) {
  std::error_code error;
  size_t count = 0;
  for (fs::directory_iterator it("/proc/" + std::to_string(pid) + "/fd", error), end;
       !error && it != end; it.increment(error)) {
    ++count;
  }
  return count;
}

// The soft and hard limits of open files of the process, as /proc says them.
std::pair<std::string, std::string> openFileLimits(pid_t pid) {
  std::ifstream limits("/proc/" + std::to_string(pid) + "/limits");
  std::string line;
  std::smatch values;
  while (std::getline(limits, line)) {
    if (std::regex_search(line, values, std::regex("^Max open files +([0-9]+) +([0-9]+)"))) {
      return {values[1].str(), values[2].str()};
    }
  }
  return {};
}

// How the app is started: the shell's `ulimit` options that lower its limit of open files.
struct LimitCase {
  const char* name;
  const char* ulimit;
};

void PrintTo(const LimitCase& limit, std::ostream* out) { *out << limit.name; }

class DescriptorLimitTest : public AppTest, public ::testing::WithParamInterface<LimitCase> {
 protected:
  // Starts the app under `ulimit` with the TCP search on a free port, and returns that port.
  uint16_t startUnderLimit() {
    if (!fs::exists(mountTable())) std::ofstream{mountTable()};
    realApp = std::make_unique<testing::RunningApp>(
        "/bin/sh",
        std::vector<std::string>{
            "-c", std::string("ulimit ") + GetParam().ulimit + " && exec \"$0\" \"$@\"", VANTLE_APP,
            "--port", "0", "--mount-table", mountTable()},
        sandbox.environment());
    EXPECT_TRUE(waitUntil([&] {
      return run({"status", "--json"}).out.find("\"idle\"") != std::string::npos;
    }));
    std::smatch port;
    std::string said = realApp->errorOutput();
    EXPECT_TRUE(std::regex_search(said, port, std::regex("127\\.0\\.0\\.1:([0-9]+)"))) << said;
    return port.empty() ? 0 : static_cast<uint16_t>(std::stoi(port[1].str()));
  }

  // The TCP search's answer to `query`, or "" when it gives none.
  static std::string tcpSearch(uint16_t port, const std::string& query) {
    UniqueFd client = platform::test::connectLoopback(port);
    if (!client || !platform::test::sendBytes(client.get(), query + "\n")) return "";
    return platform::test::readUntilClosed(client.get(), 5).value_or("");
  }
};

TEST_P(DescriptorLimitTest, FoldersChangedWhileIdleClientsHoldConnectionsAreIndexedWhole) {
  // This process holds the idle clients' ends.
  rlimit own{};
  ::getrlimit(RLIMIT_NOFILE, &own);
  if (own.rlim_max < kIdleClients + 300) GTEST_SKIP() << "too few file descriptors allowed";
  rlimit raised = own;
  raised.rlim_cur = own.rlim_max;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &raised), 0);

  make("Projects/old/plan.txt");
  for (int i = 1; i <= 5; ++i) make("../staging/arrivals/arrival-" + std::to_string(i) + ".txt");
  uint16_t port = startUnderLimit();
  ASSERT_NE(port, 0);
  auto [soft, hard] = openFileLimits(realApp->pid());
  EXPECT_EQ(soft, hard);  // raised as far as it goes

  std::vector<UniqueFd> idle;
  for (int i = 0; i < kIdleClients; ++i) {
    idle.push_back(platform::test::connectUnix(sandbox.portPath()));
    ASSERT_TRUE(idle.back()) << i;
  }
  // Until the app has taken in what it takes of them.
  size_t before = 0;
  for (int settled = 0; settled < 4;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    size_t now = openDescriptors(realApp->pid());
    settled = now == before && now > 300 ? settled + 1 : 0;
    before = now;
  }

  fs::rename(sandbox.root + "/staging/arrivals", home("Projects/arrivals"));
  fs::rename(home("Projects/old"), home("Projects/renamed"));
  std::string expected;
  for (int i = 1; i <= 5; ++i) {
    expected += home("Projects/arrivals/arrival-" + std::to_string(i) + ".txt\n");
  }
  EXPECT_TRUE(waitUntil([&] { return tcpSearch(port, "arrival-") == expected; }))
      << tcpSearch(port, "arrival-");
  EXPECT_TRUE(waitUntil([&] {
    return tcpSearch(port, "plan.txt") == home("Projects/renamed/plan.txt\n");
  })) << tcpSearch(port, "plan.txt");
  idle.clear();

  ASSERT_TRUE(waitUntil([&] { return run({"status"}).status == 0; }));
  EXPECT_EQ(run({"status"}).out.find("could not be"), std::string::npos) << run({"status"}).out;
  ::setrlimit(RLIMIT_NOFILE, &own);
}

INSTANTIATE_TEST_SUITE_P(Limits, DescriptorLimitTest,
                         ::testing::Values(
                             // systemd's default for user services: the hard limit is far higher
                             LimitCase{"SoftLimitOnly", "-Sn 1024"},
                             // no room to raise it: the connection cap keeps room for the walks
                             LimitCase{"HardLimitToo", "-n 1024"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(AppTest, TreesDeeperThanPathMaxAreIndexedAndFollowed) {
  make("Deep/");
  testing::DeepTree deep = testing::makeDeepTree(home("Deep"), "bottom-of-the-tree.txt");
  ASSERT_GT(deep.file.size(), size_t{PATH_MAX});
  startRealApp();
  auto found = run({"search", "bottom-of-the-tree"});
  EXPECT_EQ(found.status, 0) << found.err;
  EXPECT_TRUE(found.out == deep.file + "\n") << found.out.size() << " bytes: " << found.out;

  // The deepest folder is watched like any other.
  platform::OpenedFolder bottom = platform::openFolder(deep.bottom);
  ASSERT_TRUE(bottom.fd);
  UniqueFd(::openat(bottom.fd.get(), "arrived-below.txt", O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
  EXPECT_TRUE(waitUntil([&] {
    return run({"search", "arrived-below"}).out == deep.bottom + "/arrived-below.txt\n";
  }));

  std::string status = run({"status"}).out;
  EXPECT_EQ(status.find("could not be"), std::string::npos) << status;
  EXPECT_EQ(status.find("max_user_watches"), std::string::npos) << status;
}

TEST_F(AppTest, ClientsThatDoNotReadTheirLargeRepliesHoldUpNoOne) {
  // Replies of some 700 kB, more than a socket's buffer takes.
  for (int i = 0; i < 4000; ++i)
    make("Many/many-results-" + std::to_string(i) + "-of-a-search.txt");
  startRealApp();
  constexpr int kStalled = 4;  // as many as the app's workers
  const std::string search = R"({"command":"search","query":"many-results","maxResults":10000})";
  std::vector<UniqueFd> stalled;
  for (int i = 0; i < kStalled; ++i) {
    stalled.push_back(platform::test::connectUnix(sandbox.portPath()));
    ASSERT_TRUE(stalled.back());
    ASSERT_TRUE(
        platform::test::sendBytes(stalled.back().get(), platform::test::portFrame(i, search)));
  }
  // Each is answered, and then does not read.
  for (UniqueFd& client : stalled) {
    pollfd entry{client.get(), POLLIN, 0};
    ASSERT_EQ(::poll(&entry, 1, 30000), 1);
  }
  auto asked = std::chrono::steady_clock::now();
  auto status = run({"status"});
  // Far below the 10 s the stalled clients have to take their replies; a loose bound.
  EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(2));
  EXPECT_EQ(status.status, 0) << status.err;
  EXPECT_NE(status.out.find("4,0"), std::string::npos) << status.out;
}

}  // namespace
}  // namespace app_limits_test
}  // namespace vantle::e2e
