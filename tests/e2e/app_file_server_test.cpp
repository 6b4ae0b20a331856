// The file server of the real app: off until its setting turns it on, moved and stopped by the
// settings, and the pairing link that `vantle-app --pairing-link` asks the running app for.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <regex>

#include "tests/e2e/other_computer_app.hpp"
#include "tests/e2e/real_app.hpp"
#include "tests/support/hello_server.hpp"
#include "tests/support/run_process.hpp"

namespace vantle::e2e {
namespace app_file_server_test {
namespace {

// Fixture for one app in its own sandbox, the "laptop" or "studio" of the tests. Commands go
// through run, while the two helpers look at the server from outside: helloName as a client on the
// network, pairingLink as a second launch of the app's program. A test that needs another computer
// makes an OtherComputerApp, which has a sandbox of its own, so files and settings of the two
// sides can be checked apart.
class AppFileServerTest : public AppTest {
 protected:
  // The name /hello gives on the port, or "" when nothing answers there.
  std::string helloName(int port) {
    // A new client for each call, so no connection kept from before a move or a switch-off can
    // answer. Certificate checks are off because only the name is wanted here; the pairing tests
    // cover the certificate.
    httplib::SSLClient client("127.0.0.1", port);
    client.enable_server_certificate_verification(false);
    client.set_connection_timeout(1);
    auto answer = client.Get("/hello");
    if (!answer || answer->status != 200) return "";
    // A 200 answer without a name also gives "", while a body that is not JSON throws and fails
    // the test.
    return nlohmann::json::parse(answer->body).value("name", "");
  }

  // Runs the app's program again in the same sandbox environment, which is how it reaches the app
  // already running there. The whole result is returned, since the tests also check the exit
  // status and error text of a refusal.
  testing::ProcessResult pairingLink() {
    return testing::runProcess({VANTLE_APP, "--pairing-link"}, sandbox.environment());
  }
};

TEST_F(AppFileServerTest, TheSettingsTurnTheServerOnMoveItAndTurnItOff) {
  const int first = freePort();
  startRealApp({"--no-tcp", "--host-name", "studio"});
  EXPECT_EQ(run({"settings", "get", "fileServerEnabled"}).out, "fileServerEnabled = false\n");
  EXPECT_EQ(run({"settings", "get", "fileServerPort"}).out, "fileServerPort = 29056\n");
  testing::ProcessResult off = pairingLink();
  EXPECT_EQ(off.status, 1);
  EXPECT_NE(off.err.find("File server is off"), std::string::npos) << off.err;

  // A new port alone must not start a server that is off. It is only remembered, so switching on
  // below has to use this port and not the default 29056.
  ASSERT_EQ(run({"settings", "set", "fileServerPort", std::to_string(first)}).status, 0);
  EXPECT_EQ(helloName(first), "");
  // helloName asks once and does not retry, so the server must already be listening when the
  // settings command returns. The move and the switch-off below are held to the same.
  ASSERT_EQ(run({"settings", "set", "fileServerEnabled", "true"}).status, 0);
  EXPECT_EQ(helloName(first), "studio");

  testing::ProcessResult link = pairingLink();
  EXPECT_EQ(link.status, 0) << link.err;
  // regex_match covers the whole output, so the final newline is part of the pattern and any extra
  // line fails it. The host is the name given with --host-name and the port is the one just set.
  EXPECT_TRUE(std::regex_match(link.out, std::regex("https://studio:" + std::to_string(first) +
                                                    "/pair/[A-Za-z0-9_-]{43}\\?fingerprint="
                                                    "[0-9a-f]{64}\n")))
      << link.out;

  // A move has two halves: the new port must answer and the old one must fall silent. Checking
  // only the first would miss a server left listening on both.
  const int second = freePort();
  ASSERT_EQ(run({"settings", "set", "fileServerPort", std::to_string(second)}).status, 0);
  EXPECT_EQ(helloName(second), "studio");
  EXPECT_EQ(helloName(first), "");
  ASSERT_EQ(run({"settings", "set", "fileServerEnabled", "false"}).status, 0);
  EXPECT_EQ(helloName(second), "");
}

TEST_F(AppFileServerTest, StartsWithTheAppWhenTheSettingIsOn) {
  const int port = freePort();
  // The stream below does not create folders and would fail without a word, so the folder comes
  // first. The preferences must be complete before the app starts; the unnamed stream closes at
  // the end of its statement, which ensures that.
  std::filesystem::create_directories(sandbox.configHome + "/com.quietforge.Vantle");
  std::ofstream(sandbox.configHome + "/com.quietforge.Vantle/preferences.json")
      << R"({"fileServerEnabled": true, "fileServerPort": )" << port << "}";
  startRealApp({"--no-tcp", "--host-name", "studio"});
  EXPECT_EQ(helloName(port), "studio");
  // The key is the user's alone.
  auto key =
      std::filesystem::status(sandbox.dataHome + "/com.quietforge.Vantle/file-server/key.pem");
  // The mask leaves just the nine read, write and execute bits, which must be exactly 0600: 0640
  // would fail, and so would a missing key file.
  EXPECT_EQ(key.permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

TEST_F(AppFileServerTest, PairsByLinkKeepsTheSecretApartAndUnpairsOnRemove) {
  OtherComputerApp other(freePort());
  startRealApp({"--no-tcp", "--host-name", "laptop"});
  const std::string link = other.pairingLink();
  // "fingerprint=" is 12 characters long and its value ends the link, so the rest of the string is
  // the fingerprint.
  const std::string fingerprint = link.substr(link.find("fingerprint=") + 12);

  auto added = run({"mac", "add", link});
  EXPECT_EQ(added.status, 0) << added.err;
  EXPECT_EQ(added.out, "Added 127.0.0.1, paired with its file server (\"127.0.0.1\", certificate " +
                           fingerprint + ")\n");
  EXPECT_NE(other.pairedFile().find("\"laptop\""), std::string::npos);

  // The secret is in a 0600 file of its own, and nowhere in the preferences or the answers.
  const std::string secretFile =
      sandbox.dataHome + "/com.quietforge.Vantle/paired-secrets/127.0.0.1";
  std::ifstream in(secretFile);
  std::string secret((std::istreambuf_iterator<char>(in)), {});
  // Stops here if the secret could not be read: find returns 0 for an empty string, so the
  // searches for it below would fail for a misleading reason.
  ASSERT_EQ(secret.size(), 43u);
  EXPECT_EQ(std::filesystem::status(secretFile).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  std::ifstream prefs(sandbox.configHome + "/com.quietforge.Vantle/preferences.json");
  std::string stored((std::istreambuf_iterator<char>(prefs)), {});
  // Finding the fingerprint shows that the preferences were really read and hold the pairing.
  // Without this, an unreadable file would pass the next check, as nothing is found in an empty
  // string.
  EXPECT_NE(stored.find(fingerprint), std::string::npos);
  EXPECT_EQ(stored.find(secret), std::string::npos);
  auto listed = run({"mac", "list", "--json"});
  EXPECT_EQ(listed.out.find(secret), std::string::npos);
  EXPECT_EQ(added.out.find(secret), std::string::npos);

  // The link's token was spent.
  auto again = run({"mac", "remove", "127.0.0.1"});
  EXPECT_EQ(again.status, 0) << again.err;
  // Removing works on both sides: the secret goes here, and the entry for this computer goes
  // there.
  EXPECT_FALSE(std::filesystem::exists(secretFile));
  EXPECT_EQ(other.pairedFile().find("\"laptop\""), std::string::npos);
  // The link is tried again only after the removal, so the refusal is about the used token and not
  // about a computer that is still added.
  auto replayed = run({"mac", "add", link});
  EXPECT_EQ(replayed.status, 1);
  EXPECT_NE(replayed.err.find("127.0.0.1 refused the pairing: this pairing link was used"),
            std::string::npos)
      << replayed.err;
}

TEST_F(AppFileServerTest, RefusesToPairWithAServerWhoseCertificateIsNotTheLinks) {
  OtherComputerApp other(freePort());
  startRealApp({"--no-tcp", "--host-name", "laptop"});
  std::string link = other.pairingLink();
  const std::string real = link.substr(link.find("fingerprint=") + 12);
  // 64 hexadecimal digits, the same form as a real fingerprint, so the link is refused for not
  // matching the certificate and not for being malformed. Host, port and token stay as they were.
  const std::string forged(64, 'a');
  link = link.substr(0, link.find("fingerprint=") + 12) + forged;
  auto added = run({"mac", "add", link});
  EXPECT_EQ(added.status, 1);
  EXPECT_NE(added.err.find("expected " + forged + ", it shows " + real + ". Nothing was sent"),
            std::string::npos)
      << added.err;
  // Nothing reached the server: its token is still good, and no computer is paired there.
  EXPECT_EQ(other.pairedFile().find("laptop"), std::string::npos);
  EXPECT_EQ(run({"mac", "list"}).out, "No other computers added\n");
}

TEST_F(AppFileServerTest, SearchesAPairedComputerAndNamesItsPaths) {
  OtherComputerApp other(freePort());
  startRealApp({"--no-tcp", "--host-name", "laptop"});
  auto unpaired = run({"search", "--mac", "127.0.0.1", "report"});
  EXPECT_EQ(unpaired.status, 1);
  EXPECT_NE(unpaired.err.find("No other computer named \"127.0.0.1\" has been added"),
            std::string::npos)
      << unpaired.err;
  ASSERT_EQ(run({"mac", "add", other.pairingLink()}).status, 0);

  const std::string expected = "127.0.0.1:" + other.box.home + "/shared/report.txt\n";
  testing::ProcessResult found;
  // The other app may still be indexing its folder, so the search is repeated until its whole
  // output is the one expected line.
  EXPECT_TRUE(waitUntil([&] {
    found = run({"search", "--mac", "127.0.0.1", "report"});
    return found.out == expected;
  })) << found.out
      << found.err;
  // Nothing of this computer's own index comes with it.
  make("report-here.txt");
  EXPECT_EQ(run({"search", "--mac", "127.0.0.1", "report"}).out, expected);

  // A computer that forgot this one says so.
  std::filesystem::remove(other.box.dataHome + "/com.quietforge.Vantle/file-server/paired.json");
  // Stopped before the new app is made: the assignment alone would start the second while the
  // first still ran in the same sandbox. The new app gets the same environment, but the list of
  // paired computers is gone.
  other.app.reset();
  other.app = std::make_unique<testing::RunningApp>(
      VANTLE_APP,
      std::vector<std::string>{"--no-tcp", "--host-name", "127.0.0.1", "--mount-table",
                               other.box.root + "/mountinfo", "--folder",
                               other.box.home + "/shared"},
      other.box.environment());
  // This computer still has its entry and secret, so the search is sent and the refusal comes from
  // the other side.
  auto forgotten = run({"search", "--mac", "127.0.0.1", "report"});
  EXPECT_EQ(forgotten.status, 1);
  EXPECT_NE(forgotten.err.find("127.0.0.1 does not know this computer any more"), std::string::npos)
      << forgotten.err;
}

TEST_F(AppFileServerTest, EverySearchComputersAreMergedInAndAGoneOneIsNamed) {
  OtherComputerApp near(freePort());
  // Both apps run on this machine, so the second needs a different host name: the commands and the
  // path prefixes tell computers apart by name.
  OtherComputerApp far(freePort(), {}, "localhost");
  startRealApp({"--no-tcp", "--host-name", "laptop"});
  make("report-here.txt");
  for (OtherComputerApp* other : {&near, &far}) {
    ASSERT_EQ(run({"mac", "add", other->pairingLink()}).status, 0);
  }
  // Picked in the filter only, they are not in default results.
  EXPECT_EQ(run({"search", "report"}).out, home("report-here.txt") + "\n");
  ASSERT_EQ(run({"mac", "every-search", "127.0.0.1"}).status, 0);
  ASSERT_EQ(run({"mac", "every-search", "localhost"}).status, 0);

  const std::string nearPath = "127.0.0.1:" + near.box.home + "/shared/report.txt";
  const std::string farPath = "localhost:" + far.box.home + "/shared/report.txt";
  testing::ProcessResult found;
  // Each path is looked for separately, so the order of the merged results does not matter. The
  // wait gives all three indexes time to take in their files.
  EXPECT_TRUE(waitUntil([&] {
    found = run({"search", "report"});
    return found.out.find(nearPath) != std::string::npos &&
           found.out.find(farPath) != std::string::npos &&
           found.out.find(home("report-here.txt")) != std::string::npos;
  })) << found.out
      << found.err;

  far.app.reset();
  // This is the first search after the computer went away, with no retry: it must still give the
  // near results, drop the far ones and name the computer it missed.
  auto without = run({"search", "--json", "report"});
  EXPECT_NE(without.out.find(nearPath), std::string::npos) << without.out;
  EXPECT_EQ(without.out.find(farPath), std::string::npos) << without.out;
  EXPECT_NE(without.out.find("(not reached: localhost)"), std::string::npos) << without.out;
  // The list reports how the last search went, so it has to be read after the one above.
  auto listed = run({"mac", "list"});
  EXPECT_NE(listed.out.find("127.0.0.1 at 127.0.0.1:" + std::to_string(near.port()) +
                            ": searched in every search; the last search reached it\n"),
            std::string::npos)
      << listed.out;
  EXPECT_NE(listed.out.find("; the last search did not reach it"), std::string::npos) << listed.out;
}

// A zenity of the test's, first on the other app's PATH: it writes what it was asked and answers
// with the exit status given.
std::string fakeZenity(const std::string& folder, int answer) {
  std::filesystem::create_directories(folder);
  // Each argument goes on a line of its own, and each call overwrites the file, so it holds the
  // latest question only.
  std::ofstream(folder + "/zenity")
      << "#!/bin/sh\nprintf '%s\\n' \"$@\" > " << folder << "/asked\nexit " << answer << "\n";
  // A file written by a stream is not executable, and the app could not run it as a program.
  std::filesystem::permissions(folder + "/zenity", std::filesystem::perms::owner_all);
  return folder;
}

TEST_F(AppFileServerTest, PairsByNameOnlyWhenThePersonThereAllowsIt) {
  startRealApp({"--no-tcp", "--host-name", "laptop"});
  struct Case {
    int answer;
    bool paired;
  };
  // The refusal comes first because both cases share one laptop: after an accepted pairing its
  // list would no longer be empty. Exit status 1 stands for a no and 0 for a yes.
  for (Case c : {Case{1, false}, Case{0, true}}) {
    SCOPED_TRACE(c.answer);
    // A folder for each answer, bin1 and then bin0, so the question read below cannot be one left
    // from the other case.
    const std::string bin = fakeZenity(sandbox.root + "/bin" + std::to_string(c.answer), c.answer);
    OtherComputerApp other(freePort(), {"PATH=" + bin + ":/usr/bin:/bin", "DISPLAY=:0"});
    // This link has neither token nor fingerprint. The person's answer takes the place of the
    // token, and the certificate is reported as first seen now.
    const std::string name = "vantle://pair?host=127.0.0.1&port=" + std::to_string(other.port());
    auto added = run({"mac", "add", name});
    std::ifstream in(bin + "/asked");
    std::string asked((std::istreambuf_iterator<char>(in)), {});
    EXPECT_NE(asked.find("The computer \"laptop\" asks to pair"), std::string::npos) << asked;
    if (c.paired) {
      EXPECT_EQ(added.status, 0) << added.err;
      EXPECT_NE(added.out.find("Added 127.0.0.1, paired with its file server (\"127.0.0.1\", "
                               "certificate "),
                std::string::npos)
          << added.out;
      EXPECT_NE(added.out.find("first seen now"), std::string::npos);
      EXPECT_NE(other.pairedFile().find("\"laptop\""), std::string::npos);
      EXPECT_TRUE(std::filesystem::exists(sandbox.dataHome +
                                          "/com.quietforge.Vantle/paired-secrets/127.0.0.1"));
    } else {
      EXPECT_EQ(added.status, 1);
      EXPECT_NE(added.err.find("127.0.0.1 refused the pairing: the person at 127.0.0.1 did not "
                               "allow it"),
                std::string::npos)
          << added.err;
      EXPECT_EQ(other.pairedFile().find("laptop"), std::string::npos);
      // A refusal leaves nothing on either side: no entry there, and no computer added here.
      EXPECT_EQ(run({"mac", "list"}).out, "No other computers added\n");
    }
  }
}

// A computer that answers a search with more than it was asked for: the count holds.
TEST_F(AppFileServerTest, AComputerThatAnswersWithMoreResultsThanAskedGivesOnlyTheCount) {
  startRealApp({"--no-tcp", "--host-name", "laptop"});
  nlohmann::json answer = {{"name", "127.0.0.1"},
                           {"secret", "c2BssoL3ES9mXUEgD14jzRY4JRNrmDmulH8dUNibEEQema0fzYOf"},
                           {"status", "50 matches"},
                           {"results", nlohmann::json::array()}};
  // The scores fall from 100 for report-0 to 51 for report-49, so the results arrive best first.
  for (int i = 0; i < 50; ++i) {
    answer["results"].push_back({{"path", "/srv/report-" + std::to_string(i) + ".txt"},
                                 {"isDir", false},
                                 {"score", 100 - i},
                                 {"quality", 1}});
  }
  // The one answer to every request: the pairing takes the name and secret from it, the search
  // the results.
  testing::HelloServer other(sandbox.root, "127.0.0.1", 0, answer.dump());
  const std::string name = "vantle://pair?host=127.0.0.1&port=" + std::to_string(other.port());
  auto added = run({"mac", "add", name});
  ASSERT_EQ(added.status, 0) << added.err;

  // Both counts are below the 50 results sent, so a count that was ignored would show as 50 lines.
  // Each result prints as one line, which is why counting newlines counts results.
  for (int count : {3, 30}) {
    SCOPED_TRACE(count);
    auto found = run({"search", "--mac", "127.0.0.1", "--count", std::to_string(count), "report"});
    EXPECT_EQ(found.status, 0) << found.err;
    EXPECT_EQ(std::count(found.out.begin(), found.out.end(), '\n'), count) << found.out;
    // The first line must be the best result, so the surplus is cut from the end of the ranking.
    EXPECT_EQ(found.out.substr(0, found.out.find('\n')), "127.0.0.1:/srv/report-0.txt");
  }
}

}  // namespace
}  // namespace app_file_server_test
}  // namespace vantle::e2e
