// `vantle status` and `vantle recents` end to end.
#include <sys/stat.h>
#include <unistd.h>

#include <thread>

#include "tests/e2e/vantle_run.hpp"

namespace vantle::e2e {
namespace status_test {
namespace {

using nlohmann::json;
using StatusTest = VantleTest;

// Checks `vantle status` and `vantle recents` against a fake app: what is sent, how the report or
// the paths are printed, and which fields `--json` lets through. A table of bad replies is run
// through both commands, which must fail in the same words. The last tests concern reaching the
// app at all: one that never answers, a runtime folder that is not absolute, and an app run by
// another user. That last one needs root and is skipped without it.
TEST_F(StatusTest, PrintsTheAppsReportAndSendsOnlyTheCommand) {
  // In this raw string `\n` is a JSON escape, so the client has to decode it into the line break
  // seen in the output.
  startApp(Reply::json(R"({"status": "Home: 12 files\nLibrary: off", "state": "idle"})"));
  auto result = run({"status"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, "Home: 12 files\nLibrary: off\n");
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(onlyRequest(), json({{"command", "status"}}));
}

// A missing `status` is not a failure: a fixed word is printed and the exit status stays 0.
TEST_F(StatusTest, ReportWithoutTextIsUnknown) {
  startApp(Reply::json(R"({"state": "idle"})"));
  auto result = run({"status"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, "unknown\n");
}

TEST_F(StatusTest, JsonKeepsTheSevenStateFieldsOnly) {
  // The reply mixes the seven fields that are kept with others that must go, such as `payload`,
  // `searchMs` and `everythingWalked`. `"error": null` counts as no error, so the command still
  // succeeds.
  startApp(Reply::json(R"({
    "status": "report", "error": null, "searchMs": 3, "everythingWalked": 5, "payload": "{}",
    "results": [], "indexCount": 42, "state": "indexing", "operation": "Walking home",
    "scopes": [{"name": "Home", "rawValue": "home", "enabled": true, "indexed": true,
                "indexing": true, "count": 40, "operation": "walk", "operationCount": 7,
                "lastIndexedAt": 1700000000.5}],
    "volumes": [{"name": "USB", "path": "/media/u/USB", "enabled": true, "indexed": false,
                 "indexing": false, "count": 2, "following": "live", "health": "ok"}],
    "everything": "off", "everythingCount": 0})"));
  auto result = run({"status", "--json"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "");
  // Keys are sorted at each level. `everythingCount` is printed although it is 0, so zero is not
  // mistaken for absent.
  EXPECT_EQ(result.out,
            "{\n"
            "  \"everything\": \"off\",\n"
            "  \"everythingCount\": 0,\n"
            "  \"indexCount\": 42,\n"
            "  \"operation\": \"Walking home\",\n"
            "  \"scopes\": [\n"
            "    {\n"
            "      \"count\": 40,\n"
            "      \"enabled\": true,\n"
            "      \"indexed\": true,\n"
            "      \"indexing\": true,\n"
            "      \"lastIndexedAt\": 1700000000.5,\n"
            "      \"name\": \"Home\",\n"
            "      \"operation\": \"walk\",\n"
            "      \"operationCount\": 7,\n"
            "      \"rawValue\": \"home\"\n"
            "    }\n"
            "  ],\n"
            "  \"state\": \"indexing\",\n"
            "  \"volumes\": [\n"
            "    {\n"
            "      \"count\": 2,\n"
            "      \"enabled\": true,\n"
            "      \"following\": \"live\",\n"
            "      \"health\": \"ok\",\n"
            "      \"indexed\": false,\n"
            "      \"indexing\": false,\n"
            "      \"name\": \"USB\",\n"
            "      \"path\": \"/media/u/USB\"\n"
            "    }\n"
            "  ]\n"
            "}\n");
}

// Fields the app did not send are left out, not printed as null or as empty lists.
TEST_F(StatusTest, JsonOfASparseAnswerHasOnlyWhatCame) {
  startApp(Reply::json(R"({"state": "indexing"})"));
  EXPECT_EQ(run({"status", "--json"}).out, "{\n  \"state\": \"indexing\"\n}\n");
}

TEST_F(StatusTest, RecentsPrintsEveryPathItGets) {
  startApp(Reply::json(R"({"status": "ignored", "results": [
    {"path": "/home/u/Projects", "isDir": true, "score": 0, "quality": 0},
    {"path": "/home/u/a b.txt", "isDir": false, "score": 0, "quality": 0},
    {"path": "/home/u/c", "isDir": false, "score": 0, "quality": 0}]})"));
  // One path is asked for and three come back. All three are printed, since the limit is only
  // passed to the app and not applied again by the client.
  auto result = run({"recents", "--count", "1"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, "/home/u/Projects/\n/home/u/a b.txt\n/home/u/c\n");
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(onlyRequest(), json({{"command", "recents"}, {"maxResults", 1}}));
}

TEST_F(StatusTest, RecentsDefaultsToFifty) {
  startApp(Reply::json(R"({"results": []})"));
  auto result = run({"recents"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "(no results)\n");
  EXPECT_EQ(onlyRequest(), json({{"command", "recents"}, {"maxResults", 50}}));
}

// Holds no arguments, unlike its namesake for search, because each reply is tried with both
// commands.
struct FailureCase {
  const char* name;
  Reply reply;
  std::string err;
};

void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.name; }

class StatusFailureTest : public VantleTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(StatusFailureTest, BothCommandsReportAlike) {
  for (const char* command : {"status", "recents"}) {
    // A new app for each command, so that `recents` gets the same first reply as `status` did.
    startApp(GetParam().reply);
    auto result = run({command});
    EXPECT_EQ(result.status, 1) << command;
    EXPECT_EQ(result.out, "") << command;
    EXPECT_EQ(result.err, GetParam().err) << command;
  }
}

// `DuplicateKey` has an `error` that is first a text and then null. A parser that keeps the last
// value would see no error and print `ok`, so the repeated key itself must make the answer
// invalid. `Truncated` announces 50 bytes and sends 9, which is a transport failure and not bad
// JSON.
INSTANTIATE_TEST_SUITE_P(
    Cases, StatusFailureTest,
    ::testing::Values(
        FailureCase{"NoData", Reply::noData(), "error: no response from Vantle app\n"},
        FailureCase{"ZeroBytes", Reply::zeroBytes(), "error: invalid response\n"},
        FailureCase{"NotAnObject", Reply::json("[1, 2]"), "error: invalid response\n"},
        FailureCase{"WrongType", Reply::json(R"({"status": ["a"]})"), "error: invalid response\n"},
        FailureCase{"DuplicateKey", Reply::json(R"({"error":"bad","error":null,"status":"ok"})"),
                    "error: invalid response\n"},
        FailureCase{"Refused", Reply::json(R"({"error": "Busy", "status": "x"})"), "error: Busy\n"},
        FailureCase{"Truncated", Reply::announce(50, R"({"status")"),
                    "Error: Mach port send failed (status -4)\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(StatusTest, AppThatNeverAnswersEndsAfterTheFiveSecondTimeOut) {
  startApp(Reply::silent());
  // The limit of 20 seconds is for the test run and lies well above the client's own five, so it
  // is the client that has to give up first.
  auto result = run({"status"}, {}, /*timeout=*/20);
  EXPECT_FALSE(result.timedOut);
  EXPECT_EQ(result.status, 1);
  // A time-out is status -2, distinct from the -4 of a broken connection.
  EXPECT_EQ(result.err, "Error: Mach port send failed (status -2)\n");
}

TEST_F(StatusTest, WithoutRuntimeFolderOnlyAPrivateFallbackFolderIsTried) {
  // No XDG_RUNTIME_DIR: the socket would be in /tmp/vantle-<uid>, which this test must not touch;
  // the app in the sandbox is then out of reach, as it should be.
  startApp();
  auto result = run({"status"}, {"XDG_RUNTIME_DIR=relative/path"});
  EXPECT_EQ(result.status, 1);
  // An app is running in the sandbox, so its empty request list shows that the relative folder was
  // not used to find it.
  EXPECT_TRUE(app->requests().empty());
}

TEST_F(StatusTest, AppOfAnotherUserIsTreatedAsAbsent) {
  // Switching to another user id takes root, so ordinary runs skip the test instead of failing.
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run the test double as another user";
  if (access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "needs setpriv";
  // A folder the other user may write, inside a sandbox it may pass through.
  ASSERT_EQ(chmod(sandbox.root.c_str(), 0711), 0);
  std::string shared = sandbox.root + "/shared";
  ASSERT_EQ(mkdir(shared.c_str(), 0777), 0);
  // `mkdir` applies the umask, so 0777 may come out as 0755; the explicit `chmod` makes the folder
  // writable for the other user.
  ASSERT_EQ(chmod(shared.c_str(), 0777), 0);
  std::string socket = shared + "/com.quietforge.Vantle.cli";
  std::string log = shared + "/requests.log";
  // The double runs until killed by the time limit; the client runs meanwhile.
  std::thread other([&] {
    testing::runProcess({"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                         VANTLE_DOUBLE, "--socket", socket, "--log", log},
                        sandbox.environment(), "", /*timeout=*/4);
  });
  // Waits up to 100 times 20 ms, about two seconds, for the socket to appear. That stays below the
  // double's four-second limit, which leaves time for the client to run.
  for (int i = 0; i < 100 && access(socket.c_str(), F_OK) != 0; ++i) usleep(20000);
  ASSERT_EQ(access(socket.c_str(), F_OK), 0) << "the double did not start";
  auto result = run({"status"}, {"XDG_RUNTIME_DIR=" + shared});
  // Waits for the double to end, so nothing can be added to the log while it is examined below.
  other.join();
  EXPECT_EQ(result.status, 1);
  // The message is the same as with no app at all, although the socket exists and its owner is
  // listening.
  EXPECT_EQ(result.err, "Error: Cannot connect to Vantle app (is it running?)\n");
  struct stat info {};
  // A log that was never created and one that is empty both mean that no request arrived.
  EXPECT_TRUE(stat(log.c_str(), &info) != 0 || info.st_size == 0)
      << "a request reached the other user";
}

}  // namespace
}  // namespace status_test
}  // namespace vantle::e2e
