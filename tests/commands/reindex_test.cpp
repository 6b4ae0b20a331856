// `vantle reindex --wait` in-process: the baseline taken before the request, and how the wait
// that follows uses it. (The requests of every command line are checked end to end.)
#include "commands/reindex.hpp"

#include "tests/commands/app_harness.hpp"

namespace vantle::commands {
namespace reindex_test {
namespace {

using nlohmann::json;
using vantle::testing::Reply;

// Runs reindex with its wait option against a queue of prepared replies, on a clock that moves one
// second per poll. Replies are used up in order, so each test's queue spells out the conversation
// it expects: a baseline status where one is taken, the request itself, then the polls. The tests
// cover how the baseline separates an old finish from a new one, and the paths that take no
// baseline or never begin to wait.
const std::string kRedraw = "\r\033[K";

// The scope is always reported as not indexing, so a wait can tell that a walk is over only by its
// finish time.
Reply homeFinishedAt(double when, int64_t count = 4) {
  json home = {{"name", "Home"},    {"rawValue", "home"}, {"enabled", true},      {"indexed", true},
               {"indexing", false}, {"count", count},     {"lastIndexedAt", when}};
  return Reply::json(json({{"scopes", {home}}}).dump());
}

using ReindexTest = AppHarness;

TEST_F(ReindexTest, BaselineBeforeTheRequestTellsAnOldFinishFromANewOne) {
  app.enqueue(homeFinishedAt(100));                 // the baseline
  app.enqueue(Reply::json(R"({"status": "ok"})"));  // the reindex request
  // The same finish time as the baseline means the old walk, so the wait goes on. The next reply's
  // 100.5 is later and ends it, although no poll ever saw the walk running.
  app.enqueue(homeFinishedAt(100));                 // not walked yet
  app.enqueue(homeFinishedAt(100.5, 6));            // walked between two polls
  ReindexOptions options;
  options.scope = {"Home"};
  options.wait = true;
  EXPECT_EQ(capture([&] { reindex(options, pacing); }), Ending::success);
  // Two polls, each after a sleep of one second, make the 2s; the 6 comes from the last reply.
  EXPECT_EQ(out, "indexed: 6 entries in 2s\n");
  // The progress line is drawn three times, at the start and once for each poll. A carriage return
  // and an erase to the end of the line come before each redraw, and a newline closes the last
  // one.
  EXPECT_EQ(err, "indexing..." + kRedraw + "indexing..." + kRedraw + "indexing...\n");
  json status = {{"command", "status"}};
  EXPECT_EQ(requests(),
            (std::vector<json>{status,
                               {{"command", "reindex"}, {"rebuild", false}, {"scopes", {"Home"}}},
                               status,
                               status}));
}

class ReindexBaselineFailureTest : public AppHarness,
                                   public ::testing::WithParamInterface<Reply> {};

// The four rows fail in different ways: no data, text that is not JSON, a dropped connection, and
// scopes of the wrong type. None of them may stop the reindex request from being sent.
TEST_P(ReindexBaselineFailureTest, IsIgnoredAndLeavesTheBaselineEmpty) {
  app.enqueue(GetParam());
  app.enqueue(Reply::json("{}"));
  app.enqueue(homeFinishedAt(100));  // any finish time is new against an empty baseline
  ReindexOptions options;
  options.scope = {"home"};
  options.wait = true;
  EXPECT_EQ(capture([&] { reindex(options, pacing); }), Ending::success);
  EXPECT_EQ(out, "indexed: 4 entries in 1s\n");
  EXPECT_EQ(app.requests().size(), 3u);
}

INSTANTIATE_TEST_SUITE_P(Cases, ReindexBaselineFailureTest,
                         ::testing::Values(Reply::noData(), Reply::raw("garbage"),
                                           Reply::closeWithoutReply(),
                                           Reply::json(R"({"scopes": 5})")));

// With cancel set, the first request is already cancelIndex, with no status query before it. The
// wait then follows state from indexing to idle, and as these replies carry no count the summary
// says 0 entries.
TEST_F(ReindexTest, CancelAndWaitTakesNoBaseline) {
  app.enqueue(Reply::json(R"({"status": "cancelled"})"));
  app.enqueue(Reply::json(R"({"state": "indexing"})"));
  app.enqueue(Reply::json(R"({"state": "idle"})"));
  ReindexOptions options;
  options.cancel = true;
  options.wait = true;
  EXPECT_EQ(capture([&] { reindex(options, pacing); }), Ending::success);
  EXPECT_EQ(out, "indexed: 0 entries in 2s\n");
  auto sent = requests();
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0], json({{"command", "cancelIndex"}, {"rebuild", false}}));
}

// The empty object answers the baseline query, and the error answers the request. The command
// prints the error itself and then ends in a bare failure, before the first sleep.
TEST_F(ReindexTest, RefusedRequestStartsNoWait) {
  app.enqueue(Reply::json("{}"));
  app.enqueue(Reply::json(R"({"error": "Indexing is paused"})"));
  ReindexOptions options;
  options.wait = true;
  EXPECT_EQ(capture([&] { reindex(options, pacing); }), Ending::bareFailure);
  EXPECT_EQ(out, "");
  EXPECT_EQ(err, "error: Indexing is paused\n");
  EXPECT_EQ(app.requests().size(), 2u);
  EXPECT_TRUE(sleeps.empty());
}

// Everything wins over scope and rebuild: both are set here, yet the request holds neither. No
// baseline is taken either, so the first reply answers the request and the two polls after it make
// the 2s.
TEST_F(ReindexTest, EverythingWaitFollowsTheEverythingWalk) {
  app.enqueue(Reply::json(R"({"status": "walking"})"));
  app.enqueue(Reply::json(R"({"everything": "indexing", "everythingWalked": 3})"));
  app.enqueue(Reply::json(R"({"everything": "ready", "everythingCount": 12})"));
  ReindexOptions options;
  options.everything = true;
  options.wait = true;
  options.scope = {"home"};
  options.rebuild = true;
  EXPECT_EQ(capture([&] { reindex(options, pacing); }), Ending::success);
  EXPECT_EQ(out, "everything: 12 entries in 2s\n");
  EXPECT_EQ(err, kRedraw + "indexing everything: 3 entries (1s)\n");
  EXPECT_EQ(requests().front(), json({{"command", "reindex"}, {"everything", true}}));
}

}  // namespace
}  // namespace reindex_test
}  // namespace vantle::commands
