// The tailnet's computers: what `tailscale status --json` lists, read as hostile input, and the
// File servers found by asking each online peer for its greeting over HTTPS.
#include "app/drives/tailnet_peers.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "tests/support/hello_server.hpp"
#include "tests/support/sandbox.hpp"

namespace vantle::app {
namespace tailnet_peers_test {
namespace {

using nlohmann::json;

// Checks the way from Tailscale's status to a list of File servers, first in parts and then whole.
// `parseTailscaleStatus` turns the command's output into peers, and `fileServerName` decides
// whether a greeting comes from a File server. `findTailnetFileServers` runs the command, asks the
// online peers and returns computers or a problem. The fixture replaces the command with a shell
// script, and servers on several loopback addresses play the peers. Time limits are part of what
// is checked, so several tests measure how long a call takes.
std::string described(const std::vector<TailnetPeer>& peers) {
  std::string text;
  for (const TailnetPeer& peer : peers) {
    text += peer.hostName + "|" + peer.dnsName + "|";
    for (const std::string& address : peer.addresses) text += address + ",";
    text += peer.online ? "|online\n" : "|offline\n";
  }
  return text;
}

// A peer of `tailscale status --json`, as Tailscale writes one.
json peer(const json& hostName, const json& dnsName, const json& addresses, const json& online) {
  // The arguments are JSON values and not strings, so that a test can put a number, null or a
  // plain string where Tailscale writes something else.
  return {{"ID", "n1"},
          {"HostName", hostName},
          {"DNSName", dnsName},
          {"OS", "macOS"},
          {"TailscaleIPs", addresses},
          {"Online", online},
          {"Relay", "fra"},
          {"Active", true}};
}

TEST(TailnetPeers, ReadsThePeersOfTheStatusAndLeavesOutWhatIsNotPlain) {
  // Peers 3 to 7 must vanish: one without a plain name, two without a valid address, one with
  // wrong types throughout and one that is no object. `Self` is not a peer and is not listed
  // either.
  json status = {
      {"Version", "1.56.1"},
      {"BackendState", "Running"},
      {"Self", peer("here", "here.tail1.ts.net.", {"100.64.0.1"}, true)},
      {"Peer",
       {{"nodekey:1", peer("studio", "studio.tail1.ts.net.", {"fd7a:115c::2", "100.64.0.2"}, true)},
        {"nodekey:2", peer("Ana's MacBook", "anas-macbook.tail1.ts.net.", {"100.64.0.3"}, false)},
        {"nodekey:3", peer("evil\x1b[2J", "-rf.tail1.ts.net.", {"100.64.0.4"}, true)},
        {"nodekey:4", peer("noaddress", "noaddress.tail1.ts.net.", json::array(), true)},
        {"nodekey:5", peer("badaddress", "", {"100.64.0.999", "; rm -rf /", 5}, true)},
        {"nodekey:6", peer(7, nullptr, "100.64.0.6", "yes")},
        {"nodekey:7", "not a peer"},
        {"nodekey:8", peer("attic", "attic.tail1.ts.net.", {"100.64.0.8"}, "true")}}}};
  // IPv4 addresses come before IPv6, whatever their order in the status, and the final dot of a
  // DNS name is removed. A host name with a space or an apostrophe becomes empty, but the peer
  // stays because its DNS name is usable. Online must be a real boolean: the string "true" reads
  // as offline.
  EXPECT_EQ(described(parseTailscaleStatus(status.dump())),
            "studio|studio.tail1.ts.net|100.64.0.2,fd7a:115c::2,|online\n"
            "|anas-macbook.tail1.ts.net|100.64.0.3,|offline\n"
            "attic|attic.tail1.ts.net|100.64.0.8,|offline\n");

  // A status that nests deeper than any Tailscale writes is refused whole, before it is parsed.
  auto nested = [](int levels) {  // levels of objects and arrays in all
    json status = {{"Peer", {{"a", peer("studio", "", {"100.64.0.2"}, true)}}}};
    json deep = json::array();
    // The status, `Peer` and the peer itself are three levels and the first array is the fourth,
    // so the loop begins at 4. For 32 levels it wraps the array 28 times.
    for (int level = 4; level < levels; ++level) deep = json::array({deep});
    status["Peer"]["a"]["Extra"] = deep;
    return status.dump();
  };
  // The limit sits exactly between these two: 32 levels are read, 33 give no peers at all, even
  // though the peer itself is well formed.
  EXPECT_EQ(described(parseTailscaleStatus(nested(32))), "studio||100.64.0.2,|online\n");
  EXPECT_EQ(described(parseTailscaleStatus(nested(33))), "");

  // These range from no output to valid JSON of the wrong shape and very long runs of open
  // brackets. The result is an empty list, never an exception, and the message shows just the
  // first 40 bytes so that a failure does not print a megabyte.
  for (const std::string& notAStatus :
       {std::string(""), std::string("Tailscale is stopped.\n"), std::string("[1, 2]"),
        std::string(R"({"Peer": null})"), std::string(R"({"Peer": [1]})"),
        std::string(R"({"Peer": {"a": )") + std::string(100000, '['), std::string(1 << 20, '{')}) {
    EXPECT_EQ(described(parseTailscaleStatus(notAStatus)), "") << notAStatus.substr(0, 40);
  }
}

TEST(TailnetPeers, AGreetingNamesAFileServerOnlyWhenItSaysItIsOne) {
  struct Case {
    std::string body;
    std::optional<std::string> name;
  };
  const std::string longName(300, 'x');
  for (const Case& c : std::vector<Case>{
           {R"({"service": "vantle-file-server", "name": "studio", "version": 1})", "studio"},
           {R"({"version": 1, "name": "Ana\u001b[2J\n's", "service": "vantle-file-server"})",
            "Ana[2J's"},
           {R"({"service": "vantle-file-server", "name": ")" + longName + R"(", "version": 1})",
            std::string(255, 'x')},
           {R"({"service": "vantle-file-server", "name": "studio", "version": 2})", std::nullopt},
           {R"({"service": "vantle-file-server", "name": "studio", "version": "1"})", std::nullopt},
           {R"({"service": "web", "name": "studio", "version": 1})", std::nullopt},
           {R"({"service": "vantle-file-server", "name": 5, "version": 1})", std::nullopt},
           {R"({"service": "vantle-file-server", "version": 1})", std::nullopt},
           {"<html>hello</html>", std::nullopt},
           {"", std::nullopt},
       }) {
    EXPECT_EQ(fileServerName(c.body), c.name) << c.body;
  }
}

class TailnetSearchTest : public ::testing::Test {
 protected:
  testing::Sandbox sandbox;

  // A stand-in for the tailscale command that prints `output` and notes its arguments.
  std::string tailscale(const std::string& script) {
    std::string path = sandbox.root + "/tailscale";
    std::ofstream(path) << "#!/bin/sh\necho \"$@\" > " << sandbox.root << "/arguments\n" << script;
    ::chmod(path.c_str(), 0755);
    return path;
  }
  std::string tailscalePrinting(const json& status) {
    std::ofstream(sandbox.root + "/status.json") << status.dump();
    return tailscale("cat " + sandbox.root + "/status.json\n");
  }
};

TEST_F(TailnetSearchTest, FindsTheOnlinePeersWhoseFileServerAnswersAndDropsTheRestInTime) {
  // Port 0 lets the system choose a free port. The other listeners then take that same port on
  // their own loopback addresses, because the search is given one port for all peers.
  testing::HelloServer studio(sandbox.root, "127.0.0.1", 0,
                              testing::HelloServer::greeting("Studio\x07 Mac"));
  const int port = studio.port();
  // At the same port: a web server that is not a File server, and a peer that never answers.
  testing::HelloServer web(sandbox.root, "127.0.0.4", port, "<html>hello</html>");
  testing::SilentListener silent("127.0.0.3", port);
  // And one that answers a byte at a time, never slowly enough for a read to time out.
  testing::HelloServer trickling(sandbox.root, "127.0.0.5", port,
                                 testing::HelloServer::greeting("trickle"),
                                 std::chrono::milliseconds(50));
  json status = {{"Peer",
                  {{"a", peer("studio", "studio.tail1.ts.net.", {"127.0.0.1"}, true)},
                   {"b", peer("closed", "closed.tail1.ts.net.", {"127.0.0.2"}, true)},
                   {"c", peer("silent", "silent.tail1.ts.net.", {"127.0.0.3"}, true)},
                   {"d", peer("web", "web.tail1.ts.net.", {"127.0.0.4"}, true)},
                   {"f", peer("trickle", "trickle.tail1.ts.net.", {"127.0.0.5"}, true)},
                   {"e", peer("asleep", "asleep.tail1.ts.net.", {"127.0.0.1"}, false)}}}};

  auto started = std::chrono::steady_clock::now();
  // The status may take 3 seconds and a peer 0.5. At 50 ms a byte, about ten bytes arrive in that
  // time, so the limit has to cover the whole answer; a limit on single reads would never end the
  // trickling peer.
  TailnetSearch found = findTailnetFileServers(tailscalePrinting(status), port, 3, 0.5);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(2500));
  EXPECT_EQ(found.problem, "");
  ASSERT_EQ(found.computers.size(), 1u);
  EXPECT_EQ(found.computers[0].peer.dnsName, "studio.tail1.ts.net");
  EXPECT_EQ(found.computers[0].address, "127.0.0.1");
  EXPECT_EQ(found.computers[0].port, port);
  // The bell character in the greeting is gone from the name.
  EXPECT_EQ(found.computers[0].serverName, "Studio Mac");
  // The peer that is offline was not asked.
  EXPECT_EQ(studio.hellos(), 1);
  // Both were asked once and still left out, so they are missing because of their answers and not
  // because they were skipped.
  EXPECT_EQ(web.hellos(), 1);
  EXPECT_EQ(trickling.hellos(), 1);
  std::ifstream arguments(sandbox.root + "/arguments");
  std::stringstream text;
  text << arguments.rdbuf();
  // The command is run with exactly these arguments; the newline comes from `echo`.
  EXPECT_EQ(text.str(), "status --json\n");
}

TEST_F(TailnetSearchTest, ATailscaleThatIsMissingHangsOrBabblesGivesNoComputersAndAReason) {
  struct Case {
    std::string command;
    std::string problem;
  };
  const std::string missing = sandbox.root + "/missing/tailscale";
  // The file exists but has no execute permission, which must read the same as no file at all.
  std::ofstream(sandbox.root + "/plain") << "not a program\n";
  // The cases are all built before the loop begins, so the sleeping script is already in the
  // sandbox while the others run. Its `exec` puts `sleep` in place of the shell, so the process
  // started is the one that hangs and no child is left holding the output open.
  for (const Case& c : std::vector<Case>{
           {missing, "Tailscale is not installed"},
           {"tailscale", "Tailscale is not installed"},
           {"", "Tailscale is not installed"},
           {sandbox.root + "/plain", "Tailscale is not installed"},
           {tailscale("exec sleep 30\n"), "tailscale status did not answer in time"},
       }) {
    auto started = std::chrono::steady_clock::now();
    TailnetSearch found = findTailnetFileServers(c.command, 29056, 0.5, 0.5);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2)) << c.command;
    EXPECT_TRUE(found.computers.empty());
    EXPECT_EQ(found.problem, c.problem) << c.command;
  }
  // The scripts fail in different ways: an error exit with text, three million open brackets, and
  // JSON that breaks off inside a peer.
  for (const std::string& script :
       {std::string("echo 'Tailscale is stopped.'; exit 1\n"),
        std::string("head -c 3000000 /dev/zero | tr '\\0' '['\n"),
        std::string("printf '{\"Peer\": {\"a\": {\"HostName\": \"x\\033]0;t\\007\"'\n")}) {
    auto started = std::chrono::steady_clock::now();
    TailnetSearch found = findTailnetFileServers(tailscale(script), 29056, 2, 0.5);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(3)) << script;
    EXPECT_TRUE(found.computers.empty());
    // The reason is the same fixed text for all three, so nothing the command printed, terminal
    // sequences included, reaches the user through it.
    EXPECT_EQ(found.problem, "tailscale status gave no status") << script;
  }
}

}  // namespace
}  // namespace tailnet_peers_test
}  // namespace vantle::app
