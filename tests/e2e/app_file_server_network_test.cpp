// Two computers on a real network: two apps, each in a network namespace of its own, joined by
// a virtual Ethernet pair. One pairs with the other by its link, searches it and downloads a
// file from it, across the pair and not over the loopback.
//
// Making namespaces takes root: elsewhere the test skips and says so.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

#include "tests/e2e/other_computer_app.hpp"
#include "tests/support/run_process.hpp"

namespace vantle::e2e {
namespace app_file_server_network_test {
namespace {

namespace fs = std::filesystem;

// The names of this run's namespaces start so; a run that was killed leaves its own behind,
// which the next run removes once that process is gone.
constexpr std::string_view kPrefix = "vantle-net-";

std::string ipProgram() {
  for (const char* path : {"/usr/sbin/ip", "/sbin/ip", "/usr/bin/ip", "/bin/ip"}) {
    if (::access(path, X_OK) == 0) return path;
  }
  return "";
}

// Two namespaces, "a" at 10.77.0.1 and "b" at 10.77.0.2, joined by a veth pair; removed with
// everything in them when this goes, however the test ends.
class NamespacePair {
 public:
  NamespacePair() : ip_(ipProgram()) {
    if (ip_.empty()) {
      problem_ = "no ip program";
      return;
    }
    removeLeftovers();
    const std::string tag = std::to_string(::getpid());
    a_ = std::string(kPrefix) + tag + "-a";
    b_ = std::string(kPrefix) + tag + "-b";
    const std::string linkA = "vn" + tag + "a", linkB = "vn" + tag + "b";
    const std::vector<std::vector<std::string>> steps{
        {"netns", "add", a_},
        {"netns", "add", b_},
        {"link", "add", linkA, "type", "veth", "peer", "name", linkB},
        {"link", "set", linkA, "netns", a_},
        {"link", "set", linkB, "netns", b_},
        {"-n", a_, "addr", "add", "10.77.0.1/24", "dev", linkA},
        {"-n", b_, "addr", "add", "10.77.0.2/24", "dev", linkB},
        {"-n", a_, "link", "set", linkA, "up"},
        {"-n", b_, "link", "set", linkB, "up"},
        {"-n", a_, "link", "set", "lo", "up"},
        {"-n", b_, "link", "set", "lo", "up"},
    };
    for (const auto& step : steps) {
      auto done = ip(step);
      if (done.status != 0) {
        problem_ = "ip " + step[0] + " " + step[1] + " failed: " + done.err;
        return;
      }
    }
  }
  ~NamespacePair() {
    // Deleting a namespace takes its end of the pair with it, and the other end goes too.
    if (!a_.empty()) ip({"netns", "delete", a_});
    if (!b_.empty()) ip({"netns", "delete", b_});
  }
  NamespacePair(const NamespacePair&) = delete;
  NamespacePair& operator=(const NamespacePair&) = delete;

  // Why the namespaces could not be made, or "".
  const std::string& problem() const { return problem_; }
  std::vector<std::string> runIn(const std::string& which) const {
    return {ip_, "netns", "exec", which == "a" ? a_ : b_};
  }

 private:
  testing::ProcessResult ip(const std::vector<std::string>& args) const {
    std::vector<std::string> argv{ip_};
    argv.insert(argv.end(), args.begin(), args.end());
    return testing::runProcess(argv, {"PATH=/usr/sbin:/usr/bin:/sbin:/bin"}, "", 10);
  }

  void removeLeftovers() const {
    std::istringstream listed(ip({"netns", "list"}).out);
    for (std::string line; std::getline(listed, line);) {
      const std::string name = line.substr(0, line.find(' '));
      if (!name.starts_with(kPrefix)) continue;
      const std::string rest = name.substr(kPrefix.size());
      const pid_t owner = static_cast<pid_t>(std::atoi(rest.c_str()));
      if (owner > 0 && ::kill(owner, 0) != 0 && errno == ESRCH) ip({"netns", "delete", name});
    }
  }

  std::string ip_;
  std::string a_, b_;
  std::string problem_;
};

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

TEST(AppFileServerNetworkTest, PairsSearchesAndDownloadsAcrossTwoNetworkNamespaces) {
  if (::geteuid() != 0) GTEST_SKIP() << "network namespaces need root";
  NamespacePair net;
  if (!net.problem().empty()) GTEST_SKIP() << "no network namespaces here: " << net.problem();

  OtherComputerApp studio(freePort(), {}, "10.77.0.1", net.runIn("a"));
  // The laptop opens copies with an opener that only logs what it was given.
  testing::Sandbox tools;
  const std::string log = tools.root + "/opened.log";
  std::ofstream(tools.root + "/xdg-open")
      << "#!/bin/sh\nfor a; do printf '%s\\n' \"$a\"; done >> '" << log << "'\n";
  fs::permissions(tools.root + "/xdg-open", fs::perms::owner_all);
  OtherComputerApp laptop(freePort(), {"PATH=" + tools.root + ":/usr/bin:/bin"}, "10.77.0.2",
                          net.runIn("b"));
  auto vantle = [&](const std::vector<std::string>& args) {
    std::vector<std::string> argv{VANTLE_BINARY};
    argv.insert(argv.end(), args.begin(), args.end());
    return testing::runProcess(argv, laptop.box.environment(), laptop.box.home, 60);
  };

  const std::string link = studio.pairingLink();
  ASSERT_EQ(link.rfind("https://10.77.0.1:" + std::to_string(studio.port()) + "/pair/", 0), 0u)
      << link;
  auto added = vantle({"mac", "add", link});
  ASSERT_EQ(added.status, 0) << added.err;
  EXPECT_NE(added.out.find("Added 10.77.0.1, paired with its file server"), std::string::npos)
      << added.out;
  EXPECT_NE(studio.pairedFile().find("\"10.77.0.2\""), std::string::npos);

  const std::string report = studio.box.home + "/shared/report.txt";
  testing::ProcessResult found;
  for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
       std::chrono::steady_clock::now() < until;
       std::this_thread::sleep_for(std::chrono::milliseconds(100))) {
    found = vantle({"search", "--mac", "10.77.0.1", "report"});
    if (found.out == "10.77.0.1:" + report + "\n") break;
  }
  EXPECT_EQ(found.out, "10.77.0.1:" + report + "\n") << found.err;

  auto opened = vantle({"open", "10.77.0.1:" + report});
  EXPECT_EQ(opened.status, 0) << opened.err;
  const std::string copy =
      laptop.box.cacheHome + "/com.quietforge.Vantle/downloads/10.77.0.1" + report;
  EXPECT_EQ(readFile(copy), "on the other computer");
}

}  // namespace
}  // namespace app_file_server_network_test
}  // namespace vantle::e2e
