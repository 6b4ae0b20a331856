// Other computers: what `add` accepts, the list in the preferences, and reading what avahi-browse
// found on the local network.
#include "app/drives/other_macs.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <sstream>

#include "platform/quiet_process.hpp"
#include "tests/support/sandbox.hpp"

namespace vantle::app {
namespace other_macs_test {
namespace {

using nlohmann::json;

TEST(OtherMacs, AddTakesHostNamesAndPairingLinksOnly) {
  struct Case {
    std::string text;
    std::string host;  // "" when refused
    std::optional<int> port;
  };
  const std::string longest(63, 'a');
  for (const Case& c : std::vector<Case>{
           {"studio", "studio", std::nullopt},
           {"Studio-Mac.lan", "Studio-Mac.lan", std::nullopt},
           {"192.168.1.20", "192.168.1.20", std::nullopt},
           {longest + ".local", longest + ".local", std::nullopt},
           {"vantle://pair?host=studio.local&port=29056&code=ab%20c", "studio.local", 29056},
           {"VANTLE://pair?code=x&host=st%75dio", "studio", std::nullopt},
           {"https://studio.local:8443/vantle/pair/abc?x=1", "studio.local", 8443},
           {"http://studio/pair", "studio", std::nullopt},
           {"", "", std::nullopt},
           {"-rf", "", std::nullopt},
           {"studio mac", "", std::nullopt},
           {"../etc/passwd", "", std::nullopt},
           {"studio.", "", std::nullopt},
           {"studio..local", "", std::nullopt},
           {"x_y", "", std::nullopt},
           {std::string(64, 'a'), "", std::nullopt},
           {"st\xc3\xbc"
            "dio",
            "", std::nullopt},
           {"vantle://pair?code=1", "", std::nullopt},
           {"vantle://pair?host=a;b", "", std::nullopt},
           {"vantle://pair?host=a%2", "", std::nullopt},
           {"vantle://pair?host=a&port=99999", "", std::nullopt},
           {"vantle://unpair?host=a", "", std::nullopt},
           {"https://studio.local/elsewhere", "", std::nullopt},
           {"https://me@studio.local/pair/", "", std::nullopt},
           {"https://[::1]/pair/", "", std::nullopt},
           {"ftp://studio/pair/", "", std::nullopt},
       }) {
    auto read = computerToAdd(c.text);
    if (c.host.empty()) {
      EXPECT_TRUE(std::holds_alternative<std::string>(read)) << c.text;
      continue;
    }
    auto* computer = std::get_if<OtherComputer>(&read);
    ASSERT_NE(computer, nullptr) << c.text << ": " << std::get<std::string>(read);
    EXPECT_EQ(computer->name, c.host) << c.text;
    EXPECT_EQ(computer->address, c.host) << c.text;
    EXPECT_EQ(computer->port, c.port) << c.text;
  }
}

std::string refusal(const std::variant<OtherComputer, std::string>& result) {
  auto* reason = std::get_if<std::string>(&result);
  return reason ? *reason : "";
}

TEST(OtherMacs, TheListKeepsOneRecordPerNameAndEveryOtherKey) {
  json preferences = {{"theme", "dark"}};
  EXPECT_EQ(refusal(addComputer(preferences, "studio.local")), "");
  EXPECT_EQ(refusal(addComputer(preferences, "vantle://pair?host=nas&port=29056")), "");
  EXPECT_EQ(refusal(addComputer(preferences, "STUDIO.local")), "\"studio.local\" is added already");
  EXPECT_EQ(preferences["theme"], "dark");
  EXPECT_EQ(preferences["otherMacs"], json::parse(R"([
      {"name": "studio.local", "address": "studio.local", "enabled": true, "everySearch": false},
      {"name": "nas", "address": "nas", "port": 29056, "enabled": true, "everySearch": false}])"));

  EXPECT_EQ(refusal(changeComputer(preferences, "disable", "Studio.Local")), "");
  EXPECT_EQ(refusal(changeComputer(preferences, "every-search", "nas")), "");
  auto computers = otherComputers(preferences);
  ASSERT_EQ(computers.size(), 2u);
  EXPECT_FALSE(computers[0].enabled);
  EXPECT_FALSE(computers[0].everySearch);
  EXPECT_TRUE(computers[1].enabled);
  EXPECT_TRUE(computers[1].everySearch);
  EXPECT_EQ(refusal(changeComputer(preferences, "enable", "studio.local")), "");
  EXPECT_EQ(refusal(changeComputer(preferences, "filter-only", "nas")), "");
  computers = otherComputers(preferences);
  EXPECT_TRUE(computers[0].enabled);
  EXPECT_FALSE(computers[1].everySearch);
  EXPECT_EQ(findComputer(preferences, "NAS").value_or(OtherComputer{}).port, 29056);

  auto removed = changeComputer(preferences, "remove", "nas");
  ASSERT_TRUE(std::holds_alternative<OtherComputer>(removed));
  EXPECT_EQ(std::get<OtherComputer>(removed).name, "nas");
  EXPECT_EQ(otherComputers(preferences).size(), 1u);
  EXPECT_EQ(findComputer(preferences, "nas"), std::nullopt);
}

TEST(OtherMacs, RefusedChangesNameTheComputerAndLeaveThePreferencesAlone) {
  json preferences = json::object();
  addComputer(preferences, "studio");
  const json before = preferences;
  for (const char* action : {"remove", "enable", "disable", "every-search", "filter-only"}) {
    EXPECT_EQ(refusal(changeComputer(preferences, action, "attic")),
              "No other computer named \"attic\" has been added")
        << action;
  }
  EXPECT_NE(refusal(addComputer(preferences, "not a host")).find("\"not a host\""),
            std::string::npos);
  EXPECT_EQ(preferences, before);

  // A list edited by hand into something else is the user's to fix, not ours to replace.
  json broken = {{"otherMacs", "studio"}};
  EXPECT_NE(refusal(addComputer(broken, "nas")).find("is not a list"), std::string::npos);
  EXPECT_NE(refusal(changeComputer(broken, "remove", "studio")).find("is not a list"),
            std::string::npos);
  EXPECT_EQ(broken, json({{"otherMacs", "studio"}}));
  EXPECT_TRUE(otherComputers(broken).empty());
}

TEST(OtherMacs, HandEditedEntriesOfTheWrongTypeReadAsDefaults) {
  json preferences = json::parse(R"({"otherMacs": [
      {"name": "attic", "address": 7, "port": "x", "enabled": "yes", "everySearch": 1},
      {"name": "den", "port": 70000},
      5, {"address": "nameless"}, {"name": ["list"]}]})");
  auto computers = otherComputers(preferences);
  ASSERT_EQ(computers.size(), 2u);
  EXPECT_EQ(computers[0].address, "attic");
  EXPECT_EQ(computers[0].port, std::nullopt);
  EXPECT_TRUE(computers[0].enabled);
  EXPECT_FALSE(computers[0].everySearch);
  EXPECT_EQ(computers[1].port, std::nullopt);
  EXPECT_EQ(refusal(changeComputer(preferences, "every-search", "attic")), "");
  EXPECT_EQ(preferences["otherMacs"][0]["everySearch"], true);
  EXPECT_EQ(preferences["otherMacs"][2], 5);
}

// What `avahi-browse -p -t -r -k _vantle._tcp` prints: a service seen over IPv6 first, names
// escaped as avahi escapes them, a TXT record holding ";", and lines to leave out.
constexpr const char* kBrowse =
    "+;eth0;IPv6;Studio\\032Mac;_vantle._tcp;local\n"
    "+;eth0;IPv4;Studio\\032Mac;_vantle._tcp;local\n"
    "=;eth0;IPv6;Studio\\032Mac;_vantle._tcp;local;studio.local;fe80::1;29055;\"txtvers=1\"\n"
    "=;eth0;IPv4;Studio\\032Mac;_vantle._tcp;local;studio.local;192.168.1.20;29055;\"a=b;c\"\n"
    "+;eth0;IPv4;Gone;_vantle._tcp;local\n"
    "=;eth0;IPv4;Gone;_vantle._tcp;local;gone.local;192.168.1.30;29055;\n"
    "=;eth0;IPv4;Ana\\039s\\032Laptop\\.home;_vantle._tcp;local;ana-laptop.local;192.168.1.21;"
    "29056;\n"
    "-;eth0;IPv4;Gone;_vantle._tcp;local\n"
    "=;eth0;IPv4;Evil;_vantle._tcp;local;evil host;192.168.1.66;29055;\n"
    "=;eth0;IPv4;Evil2;_vantle._tcp;local;-rf;192.168.1.67;29055;\n"
    "=;eth0;IPv4;BadPort;_vantle._tcp;local;bad.local;192.168.1.68;0;\n"
    "=;eth0;IPv4;Web;_http._tcp;local;web.local;192.168.1.5;80;\n"
    "=;eth0;IPv4;Half;_vantle._tcp;local;half.local\n"
    "=;eth0;IPv4;Back\\\\slash;_vantle._tcp;local;back.local;10.0.0.9;29055;";

std::vector<std::string> described(const std::vector<FoundComputer>& found) {
  std::vector<std::string> lines;
  for (const FoundComputer& computer : found) {
    lines.push_back(computer.service + " | " + computer.host + " | " + computer.address + " | " +
                    std::to_string(computer.port));
  }
  return lines;
}

TEST(OtherMacs, ReadsTheResolvedServicesAvahiBrowseFound) {
  EXPECT_EQ(described(parseAvahiBrowse(kBrowse)),
            (std::vector<std::string>{"Studio Mac | studio.local | 192.168.1.20 | 29055",
                                      "Ana's Laptop.home | ana-laptop.local | 192.168.1.21 | 29056",
                                      "Back\\slash | back.local | 10.0.0.9 | 29055"}));
  EXPECT_TRUE(parseAvahiBrowse("").empty());
  EXPECT_TRUE(parseAvahiBrowse("Failed to create client object: Daemon not running\n").empty());
}

class OtherMacsDiscovery : public ::testing::Test {
 protected:
  testing::Sandbox sandbox;

  std::string program(const std::string& name, const std::string& script) {
    std::string path = sandbox.root + "/" + name;
    std::ofstream(path) << "#!/bin/sh\n" << script;
    ::chmod(path.c_str(), 0755);
    return path;
  }
};

TEST_F(OtherMacsDiscovery, RunsTheBrowserWithItsArgumentsAndReadsItsOutput) {
  std::ofstream(sandbox.root + "/found") << kBrowse;
  std::string browser = program("avahi-browse", "for a; do echo \"[$a]\"; done > " + sandbox.root +
                                                    "/args\ncat " + sandbox.root + "/found\n");
  EXPECT_EQ(discoverComputers(browser, 10).size(), 3u);
  std::ifstream args(sandbox.root + "/args");
  std::stringstream text;
  text << args.rdbuf();
  EXPECT_EQ(text.str(), "[-p]\n[-t]\n[-r]\n[-k]\n[_vantle._tcp]\n");
}

TEST_F(OtherMacsDiscovery, ABrowserThatDoesNotEndIsStoppedAtTheDeadlineWithWhatItFound) {
  // The second sleep runs in a child of the shell that holds the output open too.
  std::string browser =
      program("avahi-browse",
              "echo '=;eth0;IPv4;Slow;_vantle._tcp;local;slow.local;10.0.0.2;29055;'\nsleep 30 & "
              "sleep 30\n");
  auto started = std::chrono::steady_clock::now();
  auto found = discoverComputers(browser, 1);
  double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  EXPECT_LT(seconds, 5);
  EXPECT_EQ(described(found), std::vector<std::string>{"Slow | slow.local | 10.0.0.2 | 29055"});
}

TEST_F(OtherMacsDiscovery, NoBrowserFindsNothing) {
  EXPECT_TRUE(discoverComputers(sandbox.root + "/missing", 10).empty());
  std::string notRunnable = sandbox.root + "/plain";
  std::ofstream(notRunnable) << "=;eth0;IPv4;X;_vantle._tcp;local;x.local;10.0.0.3;29055;\n";
  EXPECT_TRUE(discoverComputers(notRunnable, 10).empty());
  EXPECT_FALSE(platform::outputWithin({"relative/program"}, 1));
  EXPECT_FALSE(platform::outputWithin({sandbox.root + "/missing"}, 1));
}

}  // namespace
}  // namespace other_macs_test
}  // namespace vantle::app
