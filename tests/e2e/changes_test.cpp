// `vantle changes` end to end: the request of each subcommand, and what each answer prints.
#include <chrono>

#include "tests/e2e/vantle_run.hpp"

namespace vantle::e2e {
namespace changes_test {
namespace {

using nlohmann::json;

// Runs the command line tool against an app that gives prepared replies, and checks both ends of
// the exchange. The request table compares the JSON the app received with a whole expected object;
// the output table pairs a reply with the exit status and the text on both streams. Two values
// that come from a clock, the start for --since and the one that --follow carries on, have tests
// of their own. In each of the request tests the app starts before the tool runs, and what it
// received is read back afterwards.
double secondsNow() {
  using namespace std::chrono;
  return duration<double>(system_clock::now().time_since_epoch()).count();
}

// One row: the words after the program name, and the complete request they must produce.
struct RequestCase {
  std::vector<std::string> args;
  json expected;  // "~" at the start of a path stands for the sandbox's home folder
};

class ChangesRequestTest : public VantleTest, public ::testing::WithParamInterface<RequestCase> {};

TEST_P(ChangesRequestTest, SendsExactlyTheTabledFields) {
  startApp(Reply::json(R"({"status": "ok"})"));
  auto result = run(GetParam().args);
  EXPECT_EQ(result.status, 0) << result.err;
  json expected = GetParam().expected;
  // The rows of list and hidden have no paths, and looking up a missing key here would add it to
  // the expected object.
  if (expected.contains("paths")) {
    for (auto& path : expected["paths"]) {
      std::string text = path.get<std::string>();
      // The table is built before a sandbox exists, so the home folder is put in here: "~/b"
      // becomes the home folder plus "/b", while "/tmp" stays as it is.
      if (text[0] == '~') path = sandbox.home + text.substr(1);
    }
  }
  EXPECT_EQ(onlyRequest(), expected);
}

// The request of a plain list: `all` arrives as "verbose", and "since" is 0 when no start was
// given. The follow test starts from it too.
json list(int count, bool all) {
  return {{"command", "changes"},
          {"action", "list"},
          {"maxResults", count},
          {"verbose", all},
          {"since", 0}};
}

// Paths are made absolute and tidied before they are sent: "~/a/../b/" becomes "~/b" and
// "/x/./y//z" becomes "/x/y/z". A line break inside a name survives. --json leaves no trace in the
// request, as it concerns printing alone.
INSTANTIATE_TEST_SUITE_P(
    Cases, ChangesRequestTest,
    ::testing::Values(
        RequestCase{{"changes"}, list(200, false)},
        RequestCase{{"changes", "list", "--all", "-c", "5", "--json"}, list(5, true)},
        RequestCase{{"changes", "--count", "1"}, list(1, false)},
        RequestCase{{"changes", "hide", "notes/tmp", "~/a/../b/", "/x/./y//z", "a b\nc"},
                    {{"command", "changes"},
                     {"action", "hide"},
                     {"paths", {"~/notes/tmp", "~/b", "/x/y/z", "~/a b\nc"}}}},
        RequestCase{{"changes", "unhide", "--json", "/tmp/x/.."},
                    {{"command", "changes"}, {"action", "unhide"}, {"paths", {"/tmp"}}}},
        RequestCase{{"changes", "hidden", "--json"},
                    {{"command", "changes"}, {"action", "hidden"}}}));

TEST_F(ChangesRequestTest, SinceCountsBackFromTheMomentTheCommandStarted) {
  startApp();
  double before = secondsNow();
  auto result = run({"changes", "list", "--since", "60.5"});
  double after = secondsNow();
  EXPECT_EQ(result.status, 0);
  // The tool reads its clock somewhere between `before` and `after`, so the value is held between
  // two bounds. Dropping the fraction of 60.5 would send a value half a second too late, above the
  // upper bound when the run is shorter than that.
  double since = onlyRequest()["since"].get<double>();
  EXPECT_GE(since, before - 60.5);
  EXPECT_LE(since, after - 60.5);
}

class ChangesOutputTest : public OutputTest {};

TEST_P(ChangesOutputTest, PrintsWhatTheAnswerSays) { expectOutput(); }

const std::string kDidNotAnswer =
    "Error: Vantle did not answer. It may be older than this command line tool: update Vantle and "
    "try again.\n";

INSTANTIATE_TEST_SUITE_P(
    Cases, ChangesOutputTest,
    ::testing::Values(
        OutputCase{{"changes"},
                   Reply::json(R"({"status": "+ /a\n~ /b", "payload": "{}"})"),
                   0,
                   "+ /a\n~ /b\n",
                   ""},
        OutputCase{{"changes"}, Reply::json(R"({"status": ""})"), 0, "No changes\n", ""},
        OutputCase{{"changes", "--json"}, Reply::json(R"({"status": "x"})"), 0, "{}\n", ""},
        OutputCase{{"changes"},
                   Reply::json(R"({"error": "Live index is off"})"),
                   1,
                   "",
                   "Error: Live index is off\n"},
        OutputCase{{"changes"}, Reply::noData(), 1, "", kDidNotAnswer},
        OutputCase{{"changes", "hide", "a"},
                   Reply::json(R"({"status": "Hid 1 path"})"),
                   0,
                   "Hid 1 path\n",
                   ""},
        OutputCase{{"changes", "unhide", "a"}, Reply::json("{}"), 0, "done\n", ""},
        OutputCase{{"changes", "hidden", "--json"},
                   Reply::json(R"({"payload": "[\"/a\"]"})"),
                   0,
                   "[\"/a\"]\n",
                   ""},
        OutputCase{{"changes", "hidden", "--json"}, Reply::json("{}"), 0, "{}\n", ""},
        OutputCase{{"changes", "hide", "a"},
                   Reply::json(R"({"error": "Not a path"})"),
                   1,
                   "",
                   "Error: Not a path\n"},
        OutputCase{{"changes", "hidden"},
                   Reply::raw("nope"),
                   1,
                   "",
                   "Error: Vantle sent an answer this command line tool cannot read\n"}));

TEST_F(ChangesOutputTest, FollowAsksAgainFromTheAppsClockUntilARequestFails) {
  startApp(Reply::json(R"({"status": "+ /a", "payload": "{\"now\": 1234.5}"})"));
  // The error is what ends the loop, so exactly two requests are made.
  app->enqueue(Reply::json(R"({"error": "Vantle is quitting"})"));
  auto result = run({"changes", "list", "--follow"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, "+ /a\n");
  EXPECT_EQ(result.err, "Error: Vantle is quitting\n");
  auto requests = app->requests();
  ASSERT_EQ(requests.size(), 2u);
  json expected = list(200, false);
  // The payload is JSON inside a JSON string; its "now" of 1234.5 must come back as the next
  // "since", not a time from the tool's own clock.
  expected["since"] = 1234.5;
  EXPECT_EQ(json::parse(*requests[1].data), expected);
}

}  // namespace
}  // namespace changes_test
}  // namespace vantle::e2e
