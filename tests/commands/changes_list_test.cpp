// `vantle changes list` in-process on a fake clock: the start time of each request, the wait of
// --for, and the follow loop.
#include "commands/changes_list.hpp"

#include <cmath>

#include "tests/commands/app_harness.hpp"

namespace vantle::commands {
namespace changes_list_test {
namespace {

using nlohmann::json;
using vantle::testing::Reply;

// Runs the change listing against a fake app and checks what it asks, how long it waits and what
// it prints. The first table covers nextChangesStart alone, which picks the start time for the
// next request out of the last payload. The other tests drive listChanges through the harness:
// single listings first, then the follow loop, where each answer's clock feeds the following
// request. The fake clock starts at 1000 and moves only when the command sleeps, so every expected
// time can be worked out by hand.
struct StartCase {
  const char* name;
  std::optional<std::string> payload;
  double expected;  // kLocal: the local clock
};

// A marker and not a time: a row that really expected -1 would be read as the local clock, which
// is why the negative row uses -3.5.
constexpr double kLocal = -1;

class NextChangesStartTest : public ::testing::TestWithParam<StartCase> {};

// The second argument stands for the local clock. Its value appears in no payload, so a result of
// 5000.5 can only be the fallback.
TEST_P(NextChangesStartTest, TakesTheAppsClockOrTheLocalOne) {
  double expected = GetParam().expected == kLocal ? 5000.5 : GetParam().expected;
  EXPECT_EQ(nextChangesStart(GetParam().payload, 5000.5), expected);
}

// Any JSON number that fits a double is taken, whole, negative or too long for an integer.
// Everything else falls back to the local clock: 1e999 overflows, "12" is text, and a now inside
// an array does not count. Invalid UTF-8 spoils the whole payload, even though its now reads 12.
INSTANTIATE_TEST_SUITE_P(
    Cases, NextChangesStartTest,
    ::testing::Values(StartCase{"NoPayload", std::nullopt, kLocal},
                      StartCase{"Fraction", R"({"now": 1700000000.25, "items": []})",
                                1700000000.25},
                      StartCase{"Integer", R"({"now": 12})", 12},
                      StartCase{"Negative", R"({"now": -3.5})", -3.5},
                      StartCase{"TooManyDigitsForAnInteger", R"({"now": 123456789012345678901234})",
                                123456789012345678901234.0},
                      StartCase{"TooLargeForADouble", R"({"now": 1e999})", kLocal},
                      StartCase{"Text", R"({"now": "12"})", kLocal},
                      StartCase{"Flag", R"({"now": true})", kLocal},
                      StartCase{"Null", R"({"now": null})", kLocal},
                      StartCase{"Missing", R"({"then": 12})", kLocal},
                      StartCase{"Array", R"([{"now": 12}])", kLocal},
                      StartCase{"NotJson", "now: 12", kLocal}, StartCase{"Empty", "", kLocal},
                      StartCase{"InvalidUtf8", "{\"now\": 12, \"x\": \"\xFF\"}", kLocal}),
    [](const auto& info) { return std::string(info.param.name); });

struct ListCase {
  const char* name;
  ChangesListing listing;
  double since;                // of the request, against the clock at 1000
  std::vector<double> sleeps;  // what the command waited before asking
};

class ChangesStartTest : public AppHarness, public ::testing::WithParamInterface<ListCase> {};

// Leaves every other field at its default, which the expected request shows as 200 results and
// verbose false.
ChangesListing listing(std::optional<double> since, std::optional<double> duration) {
  ChangesListing l;
  l.since = since;
  l.duration = duration;
  return l;
}

TEST_P(ChangesStartTest, AsksFromTheRightMoment) {
  EXPECT_EQ(capture([&] { listChanges(GetParam().listing, pacing); }), Ending::success);
  // Comparing the whole list also proves that exactly one request was sent, with no further keys.
  EXPECT_EQ(requests(), (std::vector<json>{{{"command", "changes"},
                                            {"action", "list"},
                                            {"maxResults", 200},
                                            {"verbose", false},
                                            {"since", GetParam().since}}}));
  EXPECT_EQ(sleeps, GetParam().sleeps);
}

// The start is fixed before the wait: with a duration of 10 the clock reads 1010 when the request
// goes out, yet since is 1000, so the listing covers the wait itself. A since of 5 reaches back
// further, 1000 - 5 = 995. With neither value the listing starts at 0, and a zero or negative
// duration asks at once.
INSTANTIATE_TEST_SUITE_P(
    Cases, ChangesStartTest,
    ::testing::Values(ListCase{"Everything", listing(std::nullopt, std::nullopt), 0, {}},
                      ListCase{"LastMinute", listing(60, std::nullopt), 940, {}},
                      ListCase{"Fraction", listing(0.5, std::nullopt), 999.5, {}},
                      ListCase{"WaitThenListTheWait", listing(std::nullopt, 10), 1000, {10}},
                      ListCase{"WaitAndTheSecondsBefore", listing(5, 10), 995, {10}},
                      ListCase{"NegativeWaitDoesNotWait", listing(std::nullopt, -3), 1000, {}},
                      ListCase{"ZeroWaitDoesNotWait", listing(std::nullopt, 0), 1000, {}}),
    [](const auto& info) { return std::string(info.param.name); });

struct PrintCase {
  const char* name;
  bool json;
  Reply reply;
  std::string out;
};

class ChangesPrintTest : public AppHarness, public ::testing::WithParamInterface<PrintCase> {};

TEST_P(ChangesPrintTest, PrintsOneLine) {
  app.enqueue(GetParam().reply);
  ChangesListing l;
  l.json = GetParam().json;
  EXPECT_EQ(capture([&] { listChanges(l, pacing); }), Ending::success);
  EXPECT_EQ(out, GetParam().out);
  EXPECT_EQ(err, "");
}

// Plain output prints the status text, or No changes when it is empty or missing, even if a
// payload came along. JSON output prints the payload string as received, spaces included, and {}
// when there is none.
INSTANTIATE_TEST_SUITE_P(
    Cases, ChangesPrintTest,
    ::testing::Values(
        PrintCase{"Status", false, Reply::json(R"({"status": "+ /a\n- /b", "payload": "{}"})"),
                  "+ /a\n- /b\n"},
        PrintCase{"EmptyStatus", false, Reply::json(R"({"status": ""})"), "No changes\n"},
        PrintCase{"NoStatus", false, Reply::json(R"({"payload": "[]"})"), "No changes\n"},
        PrintCase{"Payload", true, Reply::json(R"({"status": "x", "payload": "{\"now\": 1}"})"),
                  "{\"now\": 1}\n"},
        PrintCase{"NoPayload", true, Reply::json(R"({"status": "x"})"), "{}\n"}),
    [](const auto& info) { return std::string(info.param.name); });

using ChangesFollowTest = AppHarness;

TEST_F(ChangesFollowTest, EachPollAsksFromThePreviousAnswersClockUntilARequestFails) {
  app.enqueue(Reply::json(R"({"status": "+ /a", "payload": "{\"now\": 1500.25}"})"));
  app.enqueue(Reply::json(R"({"status": "", "payload": "{\"now\": 1600}"})"));
  app.enqueue(Reply::json(R"({"status": "+ /b", "payload": "[{\"now\": 1}]"})"));
  app.enqueue(Reply::json(R"({"payload": "{\"now\": \"soon\"}"})"));
  // The follow loop goes on until a request fails, so each follow test must end its queue with a
  // failing reply.
  app.enqueue(Reply::json(R"({"error": "Live index is off"})"));
  ChangesListing l;
  l.follow = true;
  l.count = 5;
  // The request carries all as verbose and count as maxResults, on every poll and not just the
  // first.
  l.all = true;
  l.since = 30;
  EXPECT_EQ(capture([&] { listChanges(l, pacing); }), Ending::cliError);
  EXPECT_EQ(errorMessage, "Live index is off");
  // The second answer has an empty status and prints nothing, yet its clock of 1600 still moves
  // the start on.
  EXPECT_EQ(out, "+ /a\n+ /b\n");
  EXPECT_EQ(err, "");
  std::vector<double> starts;
  for (const auto& request : requests()) {
    EXPECT_EQ(request["maxResults"], 5);
    EXPECT_EQ(request["verbose"], true);
    starts.push_back(request["since"].get<double>());
  }
  // 970: the command's start less --since; then the app's clock twice; then the local clock,
  // read as each of the two answers without a usable "now" came in (one second apart).
  EXPECT_EQ(starts, (std::vector<double>{970, 1500.25, 1600, 1002, 1003}));
  // Four sleeps for five requests: the loop waits between polls, not before the first nor after
  // the failure.
  EXPECT_EQ(sleeps, (std::vector<double>{1, 1, 1, 1}));
}

// The status decides whether a line is printed, and the payload only what it says. The second
// answer has a payload but an empty status and is skipped; the third has a status but no payload
// and prints {}.
TEST_F(ChangesFollowTest, JsonPrintsThePayloadOfAnswersWithAStatusOnly) {
  app.enqueue(Reply::json(R"({"status": "+ /a", "payload": "{\"now\": 2}"})"));
  app.enqueue(Reply::json(R"({"status": "", "payload": "{\"now\": 3, \"items\": []}"})"));
  app.enqueue(Reply::json(R"({"status": "+ /b"})"));
  app.enqueue(Reply::noData());
  ChangesListing l;
  l.follow = true;
  l.json = true;
  EXPECT_EQ(capture([&] { listChanges(l, pacing); }), Ending::cliError);
  EXPECT_EQ(out, "{\"now\": 2}\n{}\n");
  EXPECT_EQ(errorMessage,
            "Vantle did not answer. It may be older than this command line tool: update Vantle and "
            "try again.");
}

// An empty and a missing status are both silent here, whereas a single listing would print No
// changes for each. Only the dropped connection ends the loop.
TEST_F(ChangesFollowTest, NeverSaysNoChanges) {
  app.enqueue(Reply::json(R"({"status": ""})"));
  app.enqueue(Reply::json("{}"));
  app.enqueue(Reply::closeWithoutReply());
  ChangesListing l;
  l.follow = true;
  EXPECT_EQ(capture([&] { listChanges(l, pacing); }), Ending::cliError);
  EXPECT_EQ(out, "");
  EXPECT_EQ(errorMessage, "Mach port send failed (status -4)");
}

}  // namespace
}  // namespace changes_list_test
}  // namespace vantle::commands
