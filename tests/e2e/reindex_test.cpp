// `vantle reindex` end to end: the request each command line sends, what each answer prints,
// and two real waits (the loops themselves are driven on a fake clock in the unit tests).
#include <regex>

#include "tests/e2e/vantle_run.hpp"

namespace vantle::e2e {
namespace reindex_test {
namespace {

using nlohmann::json;

// Drives `vantle reindex` from outside: a fake app is started with a prepared reply, the command
// line is run, and the exit status, both output streams and the recorded requests are compared.
// One table pairs argument lists with the JSON they must send, another pairs replies with the
// printed text. The two wait tests need several replies, so they queue them in the order the
// client will ask, and all of that has to happen before `run`. Elapsed seconds are matched by
// pattern since they vary between runs.
struct RequestCase {
  std::vector<std::string> args;
  json expected;
};

class ReindexRequestTest : public VantleTest, public ::testing::WithParamInterface<RequestCase> {};

TEST_P(ReindexRequestTest, SendsExactlyTheTabledFields) {
  // An empty object is answer enough for exit status 0, so a failure here points at the arguments
  // or the request, not at the reply.
  startApp(Reply::json("{}"));
  auto result = run(GetParam().args);
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(onlyRequest(), GetParam().expected);
}

// Shows how values are sorted into `scopes` and `paths`, whether or not `-s` precedes them.
// `/mnt`, `/mnt/nas`, `/media/u/USB` and even `/VolumesX` count as paths, while `/mediax` and
// `/srv` stay scopes. When the only scope value turns out to be a path, `scopes` is still sent, as
// an empty list, but with no values at all both fields are left out. `-e` overrides the rest:
// cancel, rebuild and scopes vanish from the request, even `"rebuild": false`.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReindexRequestTest,
    ::testing::Values(
        RequestCase{{"reindex"}, {{"command", "reindex"}, {"rebuild", false}}},
        RequestCase{{"reindex", "-r"}, {{"command", "reindex"}, {"rebuild", true}}},
        RequestCase{{"reindex", "--scope", "home", "/Volumes/Backup"},
                    {{"command", "reindex"},
                     {"rebuild", false},
                     {"scopes", {"home"}},
                     {"paths", {"/Volumes/Backup"}}}},
        RequestCase{{"reindex", "--scope", "/Volumes/Backup"},
                    {{"command", "reindex"},
                     {"rebuild", false},
                     {"scopes", json::array()},
                     {"paths", {"/Volumes/Backup"}}}},
        RequestCase{{"reindex", "-s", "Home", "-s", "/VolumesX", "/media/u/USB", "--rebuild"},
                    {{"command", "reindex"},
                     {"rebuild", true},
                     {"scopes", {"Home"}},
                     {"paths", {"/VolumesX", "/media/u/USB"}}}},
        RequestCase{{"reindex", "-s", "/run/media/u/Stick", "/mnt", "/mnt/nas", "/mediax", "/srv"},
                    {{"command", "reindex"},
                     {"rebuild", false},
                     {"scopes", {"/mediax", "/srv"}},
                     {"paths", {"/run/media/u/Stick", "/mnt", "/mnt/nas"}}}},
        RequestCase{{"reindex", "--cancel", "-s", "home"},
                    {{"command", "cancelIndex"}, {"rebuild", false}, {"scopes", {"home"}}}},
        RequestCase{{"reindex", "-c", "-r"}, {{"command", "cancelIndex"}, {"rebuild", true}}},
        RequestCase{{"reindex", "-e", "--cancel", "--rebuild", "-s", "home"},
                    {{"command", "reindex"}, {"everything", true}}}));

class ReindexOutputTest : public OutputTest {};

TEST_P(ReindexOutputTest, PrintsWhatTheAnswerSays) { expectOutput(); }

// The app's `status` text wins over the built-in line, and `error` wins over `status`. The
// built-in line depends on `-e` but not on `--cancel`. Broken JSON such as `[1` is an invalid
// response for a plain reindex, yet reads as no response with `-e`. With `-w`, a connection closed
// on the first request ends the command instead of starting a wait.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReindexOutputTest,
    ::testing::Values(
        OutputCase{{"reindex"},
                   Reply::json(R"({"status": "Reindexing 3 scopes"})"),
                   0,
                   "Reindexing 3 scopes\n",
                   ""},
        OutputCase{{"reindex"}, Reply::json("{}"), 0, "indexing started\n", ""},
        OutputCase{{"reindex", "--cancel"}, Reply::json("{}"), 0, "indexing started\n", ""},
        OutputCase{{"reindex", "-e"}, Reply::json("{}"), 0, "indexing everything\n", ""},
        OutputCase{{"reindex", "-e"}, Reply::json(R"({"status": "Walking"})"), 0, "Walking\n", ""},
        OutputCase{{"reindex"}, Reply::noData(), 1, "", "error: no response from Vantle app\n"},
        OutputCase{{"reindex"}, Reply::zeroBytes(), 1, "", "error: invalid response\n"},
        OutputCase{{"reindex", "-c"}, Reply::raw("[1"), 1, "", "error: invalid response\n"},
        OutputCase{{"reindex"},
                   Reply::json(R"({"error": "Busy", "status": "x"})"),
                   1,
                   "",
                   "error: Busy\n"},
        OutputCase{{"reindex"},
                   Reply::closeWithoutReply(),
                   1,
                   "",
                   "Error: Mach port send failed (status -4)\n"},
        OutputCase{
            {"reindex", "-e"}, Reply::noData(), 1, "", "error: no response from Vantle app\n"},
        OutputCase{
            {"reindex", "-e"}, Reply::raw("[1"), 1, "", "error: no response from Vantle app\n"},
        OutputCase{{"reindex", "-e"},
                   Reply::json(R"({"error": "Everything is off"})"),
                   1,
                   "",
                   "error: Everything is off\n"},
        OutputCase{{"reindex", "-e", "-w"},
                   Reply::closeWithoutReply(),
                   1,
                   "",
                   "Error: Mach port send failed (status -4)\n"}));

TEST_F(ReindexOutputTest, WithoutTheApp) {
  // Only the first list spells out its type; the loop's element type is deduced from it and the
  // bare lists convert to it.
  for (std::vector<std::string> args :
       {std::vector<std::string>{"reindex"}, {"reindex", "-e"}, {"reindex", "--wait"}}) {
    auto result = run(args);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "Error: Cannot connect to Vantle app (is it running?)\n") << args.back();
  }
}

using ReindexWaitTest = VantleTest;

TEST_F(ReindexWaitTest, NamedScopeWalkedBeforeTheFirstPollEndsTheWaitAtOnce) {
  // This first answer is the baseline taken before the reindex: last indexed at 100, with 40
  // entries.
  startApp(Reply::json(R"({"scopes": [{"name": "Home", "rawValue": "home", "enabled": true,
      "indexed": true, "indexing": false, "count": 40, "lastIndexedAt": 100}]})"));
  app->enqueue(Reply::json(R"({"status": "Reindexing home"})"));
  // The walk is never seen running, as `indexing` is false both times. What tells it has happened
  // is `lastIndexedAt` moving from 100 to 200; the 42 printed below comes from this answer too.
  app->enqueue(Reply::json(R"({"scopes": [{"name": "Home", "rawValue": "home", "enabled": true,
      "indexed": true, "indexing": false, "count": 42, "lastIndexedAt": 200}]})"));
  // The scope is typed in capitals while the app reports `home`, so the wait has to match it
  // without regard to case. The request still carries `HOME` as typed.
  auto result = run({"reindex", "--scope", "HOME", "--wait"});
  EXPECT_EQ(result.status, 0);
  EXPECT_TRUE(std::regex_match(result.out, std::regex("indexed: 42 entries in [0-9]+s\n")))
      << result.out;
  // The progress line is redrawn in place: `\r` goes back to the line start and `\033[K` clears
  // the rest before the text is written again.
  EXPECT_EQ(result.err, "indexing...\r\033[Kindexing...\n");
  auto requests = app->requests();
  // A fatal check, because the lines below index three requests.
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(json::parse(*requests[0].data), json({{"command", "status"}}));
  EXPECT_EQ(json::parse(*requests[1].data),
            json({{"command", "reindex"}, {"rebuild", false}, {"scopes", {"HOME"}}}));
  EXPECT_EQ(json::parse(*requests[2].data), json({{"command", "status"}}));
}

TEST_F(ReindexWaitTest, EverythingWaitEndsWhenTheWalkIsOver) {
  startApp(Reply::json(R"({"status": "Walking"})"));
  // No baseline is asked for here: the first reply answers the reindex itself and this one the
  // first poll, which makes two requests in all.
  app->enqueue(Reply::json(R"({"everything": "ready", "everythingCount": 9})"));
  auto result = run({"reindex", "--everything", "--wait"});
  EXPECT_EQ(result.status, 0);
  // The pattern must match the whole output, so the `Walking` text of the first reply may not show
  // up on stdout when waiting.
  EXPECT_TRUE(std::regex_match(result.out, std::regex("everything: 9 entries in [0-9]+s\n")))
      << result.out;
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(app->requests().size(), 2u);
}

}  // namespace
}  // namespace reindex_test
}  // namespace vantle::e2e
