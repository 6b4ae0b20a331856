// The wait loops of `vantle reindex --wait`, driven by scripted status answers of the app's test
// double, on a fake clock.
#include "commands/reindex_wait.hpp"

#include <cstdint>
#include <limits>

#include "tests/commands/app_harness.hpp"

namespace vantle::commands {
namespace reindex_wait_test {
namespace {

using nlohmann::json;
using vantle::testing::Reply;

// The carriage return goes back to the start of the line and the escape sequence erases from there
// to its end, so a shorter progress text leaves nothing of a longer one behind. Expected texts put
// it before each repaint.
const std::string kRedraw = "\r\033[K";
// The leading newline closes the progress line, which is repainted in place and so has no line end
// of its own. The 15s match fifteen one-second polls that were answered but showed no activity.
constexpr const char* kNothingHappened = "\nerror: no indexing activity observed within 15s\n";

// Builds one scope entry of a status answer, by default enabled and already indexed. The count is
// the number of indexed entries, while the files walked so far come separately, through an
// operationCount in the extra fields.
json scope(const std::string& name, const std::string& rawValue, bool indexing, int64_t count,
           json extra = json::object()) {
  json status = {{"name", name},    {"rawValue", rawValue}, {"enabled", true},
                 {"indexed", true}, {"indexing", indexing}, {"count", count}};
  // The merge comes last, so a key in the extra fields replaces the default of the same name, and
  // new keys such as lastIndexedAt are added.
  status.update(extra);
  return status;
}

// The counterpart for volumes. It carries a path where a scope has a raw value, and that path is
// the key under which a volume's baseline is kept.
json volume(const std::string& name, const std::string& path, bool indexing, int64_t count,
            json extra = json::object()) {
  json status = {{"name", name},    {"path", path},         {"enabled", true},
                 {"indexed", true}, {"indexing", indexing}, {"count", count}};
  status.update(extra);
  return status;
}

// Serialises the body, so the wait loop has to decode it as it would a real answer. Malformed
// answers can't be built this way and use the Reply functions directly.
Reply status(const json& body) { return Reply::json(body.dump()); }

// Spells out the repaints of a wait whose text stays the same. With 15 times it gives fifteen
// repaints, which follow the first "indexing..." printed before any poll.
std::string repeated(const std::string& text, int times) {
  std::string all;
  for (int i = 0; i < times; ++i) all += text;
  return all;
}

// One scripted wait: what was asked for, what the app answers, and what must come out. With both
// name lists empty the wait follows the app as a whole; otherwise just the named targets decide
// when it ends.
struct WaitCase {
  const char* name;
  // A scope matches by its name or its raw value, in any case. "HOME" finds the scope named Home
  // whose raw value is user-home, and "library" finds Bibliothek through its raw value Library.
  std::vector<std::string> scopes;   // as typed after --scope
  // A volume matches by its path, or by its name as the last part of the typed path.
  // "/Volumes/Backup" finds the volume Backup at /media/u/Backup, and "/Volumes/USB" finds the one
  // called Other that has that very path.
  std::vector<std::string> volumes;  // likewise
  // Finish times known before the request, keyed by lower-case raw value. Against a baseline of
  // 100, a lastIndexedAt of 200.5 is a fresh finish and ends the wait at once; 100 again is stale,
  // and so is an answer with no finish time. Without an entry here, even a finish time of 5 counts
  // as fresh.
  std::map<std::string, double> scopeBaseline;
  // The same rule for volumes, keyed by path: 101 against 100 is fresh. In a mixed wait both kinds
  // must be fresh, so a volume still at 100 keeps the wait going although the scope went from 100
  // to 200.
  std::map<std::string, double> volumeBaseline;
  // Answers given in order, one to a poll. Those that can't be read, including JSON with fields of
  // the wrong type, neither repaint the line nor use up the quiet period: six of them and then
  // fifteen idle answers make 21 polls but fifteen repaints.
  std::vector<Reply> replies;
  Reply afterwards;  // every later poll
  // The two endings used here are success and bareFailure. In the failing cases the message is
  // already on standard error and standard output stays empty.
  Ending ending;
  // The total covers the targets the wait followed. Library, with 3 entries, is never seen
  // indexing in the first case, so the figure is 120 and not 123. When the counts are zero, the
  // walked files stand in, as with 33 in the case without counts.
  std::string out;
  // The progress text shows a segment for each followed target that has been seen at work, then
  // the app's own operation if there is no segment, then plain "indexing...". A target that
  // finished before the first poll therefore gets no segment, though its entries are in the total.
  std::string err;
  // Also the expected number of pauses, since the loop sleeps before it asks. A wait that ends on
  // its first answer still reports 1s.
  size_t polls;
};

// AppHarness is already a test fixture, so the parameter comes in through WithParamInterface and
// not through TestWithParam, which would bring in a second test base.
class WaitForIndexingTest : public AppHarness, public ::testing::WithParamInterface<WaitCase> {};

// Plays one row through the real wait loop, then checks the ending, both output streams, the
// requests and the pauses. A change in any of them, even an extra repaint, fails the row.
TEST_P(WaitForIndexingTest, EndsAsTheAnswersSay) {
  const WaitCase& c = GetParam();
  for (const auto& reply : c.replies) app.enqueue(reply);
  // Takes over once the queued replies are used up. Rows that run into the quiet period rely on it
  // for most or all of their answers.
  app.setDefault(c.afterwards);
  IndexingWatch watch = IndexingWatch::of(c.scopes, c.volumes);
  // The baselines are set directly instead of being recorded from a first answer, so a row can
  // also describe a target that has none.
  watch.scopeBaseline = c.scopeBaseline;
  watch.volumeBaseline = c.volumeBaseline;
  // Starting from the fake clock's present time makes the reported seconds equal the one-second
  // pauses: four polls give "in 4s".
  watch.startTime = clock;

  // This has to run first, because the call inside it produces the output, requests and pauses
  // that the checks below read.
  EXPECT_EQ(capture([&] { waitForIndexing(watch, pacing); }), c.ending);
  EXPECT_EQ(out, c.out);
  EXPECT_EQ(err, c.err);
  auto sent = requests();
  EXPECT_EQ(sent.size(), c.polls);
  // Waiting must only ask. Any other command here would mean that the loop changes something in
  // the app.
  for (const auto& request : sent) EXPECT_EQ(request, json({{"command", "status"}}));
  // One pause of exactly one second for each poll, unreadable answers included, so a failed poll
  // can't turn into a busy loop.
  EXPECT_EQ(sleeps, std::vector<double>(c.polls, 1.0));
}

const json kIdle = {{"state", "idle"}};
// The largest count the answers can carry. Two scopes of this size must add up to this same value,
// because the total stops at the limit instead of wrapping round to a negative number.
const int64_t kHuge = std::numeric_limits<int64_t>::max();

// The rows pin down when a wait may end. Without names, an idle state ends it only after some
// activity was seen, so an idle first answer is waited through. With names, the app's overall
// state is ignored both ways: idle doesn't end the wait while Home is still indexing, and indexing
// doesn't prolong it once Home and Bibliothek are done with 30 + 12 = 42 entries. Another scope at
// work isn't activity for a named wait, and a refusal counts as a quiet answer, even one that
// carries a state.
INSTANTIATE_TEST_SUITE_P(
    Cases, WaitForIndexingTest,
    ::testing::Values(
        WaitCase{"FollowsWhateverTheAppWalksUntilItIsIdle",
                 {},
                 {},
                 {},
                 {},
                 {status(kIdle),
                  status({{"state", "indexing"},
                          {"scopes", {scope("Home", "home", true, 0, {{"operationCount", 10}})}}}),
                  status({{"state", "background indexing"},
                          {"scopes",
                           {scope("Home", "home", true, 0, {{"operationCount", 50}}),
                            scope("Library", "library", false, 3)}}}),
                  status({{"state", "idle"},
                          {"scopes",
                           {scope("Home", "home", false, 120),
                            scope("Library", "library", false, 3)}}})},
                 status(kIdle),
                 Ending::success,
                 "indexed: 120 entries in 4s\n",
                 "indexing..." + kRedraw + "indexing..." + kRedraw + "[Home] 10 files" + kRedraw +
                     "[Home] 50 files" + kRedraw + "[Home] 120 files\n",
                 4},
        WaitCase{
            "NamedScopeThatAlreadyFinishedEndsAtOnce",
            {"home"},
            {},
            {{"home", 100}},
            {},
            {status({{"scopes", {scope("Home", "home", false, 7, {{"lastIndexedAt", 200.5}})}}})},
            status(kIdle),
            Ending::success,
            "indexed: 7 entries in 1s\n",
            "indexing..." + kRedraw + "indexing...\n",
            1},
        WaitCase{"NothingEverHappens",
                 {},
                 {},
                 {},
                 {},
                 {},
                 status(kIdle),
                 Ending::bareFailure,
                 "",
                 "indexing..." + repeated(kRedraw + "indexing...", 15) + kNothingHappened,
                 15},
        WaitCase{"PollsWithoutAReadableAnswerAreNotIdle",
                 {},
                 {},
                 {},
                 {},
                 {Reply::noData(), Reply::zeroBytes(), Reply::raw("not json"),
                  Reply::json(R"({"scopes": "odd"})"),
                  Reply::json(R"({"scopes": [{"name": "x"}]})"), Reply::json(R"({"state": 3})")},
                 status(kIdle),
                 Ending::bareFailure,
                 "",
                 "indexing..." + repeated(kRedraw + "indexing...", 15) + kNothingHappened,
                 21},
        WaitCase{"RefusalsCountAsAnswers",
                 {},
                 {},
                 {},
                 {},
                 {},
                 Reply::json(R"({"error": "busy", "state": "idle"})"),
                 Ending::bareFailure,
                 "",
                 "indexing..." + repeated(kRedraw + "indexing...", 15) + kNothingHappened,
                 15},
        WaitCase{"NamedScopesMatchByNameOrRawValueInAnyCase",
                 {"HOME", "library"},
                 {},
                 {},
                 {},
                 {status({{"state", "idle"},
                          {"scopes",
                           {scope("Home", "user-home", true, 0, {{"operationCount", 5}}),
                            scope("Bibliothek", "Library", false, 0),
                            scope("System", "system", true, 0, {{"operationCount", 99}})}}}),
                  status({{"scopes",
                           {scope("Home", "user-home", false, 30),
                            scope("Bibliothek", "Library", true, 0, {{"operation", "scanning"}}),
                            scope("System", "system", true, 0)}}}),
                  status({{"state", "indexing"},
                          {"scopes",
                           {scope("Home", "user-home", false, 30),
                            scope("Bibliothek", "Library", false, 12),
                            scope("System", "system", true, 0)}}})},
                 status(kIdle),
                 Ending::success,
                 "indexed: 42 entries in 3s\n",
                 "indexing..." + kRedraw + "[Home] 5 files" + kRedraw +
                     "[Home] 30 files  [Bibliothek] scanning" + kRedraw +
                     "[Home] 30 files  [Bibliothek] 12 files\n",
                 3},
        WaitCase{"NamedWaitIgnoresTheAppsOverallState",
                 {"home"},
                 {},
                 {},
                 {},
                 {},
                 status({{"state", "indexing"},
                         {"scopes",
                          {scope("Home", "home", false, 1),
                           scope("Root", "root", true, 0, {{"operationCount", 4}})}}}),
                 Ending::bareFailure,
                 "",
                 "indexing..." + repeated(kRedraw + "indexing...", 15) + kNothingHappened,
                 15},
        WaitCase{
            "AnUnchangedFinishTimeIsNoFinish",
            {"home"},
            {},
            {{"home", 100}},
            {},
            {status({{"scopes", {scope("Home", "home", false, 9, {{"lastIndexedAt", 100}})}}}),
             status({{"scopes",
                      {scope("Home", "home", true, 9,
                             {{"lastIndexedAt", 100}, {"operationCount", 3}})}}}),
             status({{"scopes", {scope("Home", "home", false, 9, {{"lastIndexedAt", 150}})}}})},
            status(kIdle),
            Ending::success,
            "indexed: 9 entries in 3s\n",
            "indexing..." + kRedraw + "indexing..." + kRedraw + "[Home] 3 files" + kRedraw +
                "[Home] 9 files\n",
            3},
        WaitCase{"EveryNamedScopeMustBeFresh",
                 {"home", "library"},
                 {},
                 {{"home", 100}, {"library", 100}},
                 {},
                 {status({{"scopes",
                           {scope("Home", "home", false, 2, {{"lastIndexedAt", 200}}),
                            scope("Library", "library", false, 3, {{"lastIndexedAt", 100}})}}}),
                  status({{"scopes",
                           {scope("Home", "home", false, 2, {{"lastIndexedAt", 200}}),
                            scope("Library", "library", false, 3, {{"lastIndexedAt", 300}})}}})},
                 status(kIdle),
                 Ending::success,
                 "indexed: 5 entries in 2s\n",
                 "indexing..." + repeated(kRedraw + "indexing...", 2) + "\n",
                 2},
        WaitCase{"WithoutABaselineAnyFinishTimeIsFresh",
                 {"home"},
                 {},
                 {},
                 {},
                 {status({{"scopes", {scope("Home", "home", false, 2, {{"lastIndexedAt", 5}})}}})},
                 status(kIdle),
                 Ending::success,
                 "indexed: 2 entries in 1s\n",
                 "indexing..." + kRedraw + "indexing...\n",
                 1},
        WaitCase{"ABaselineWithoutAFinishTimeNowIsNotFresh",
                 {"home"},
                 {},
                 {{"home", 100}},
                 {},
                 {},
                 status({{"scopes", {scope("Home", "home", false, 2)}}}),
                 Ending::bareFailure,
                 "",
                 "indexing..." + repeated(kRedraw + "indexing...", 15) + kNothingHappened,
                 15},
        WaitCase{"VolumeNamedByItsPathOrByItsName",
                 {},
                 {"/Volumes/Backup", "/Volumes/USB"},
                 {},
                 {},
                 {status({{"volumes",
                           {volume("Backup", "/media/u/Backup", true, 0, {{"operationCount", 4}}),
                            volume("Other", "/Volumes/USB", true, 0, {{"operation", "listing"}}),
                            volume("Spare", "/media/u/Spare", true, 0, {{"operationCount", 1}})}}}),
                  status({{"volumes",
                           {volume("Backup", "/media/u/Backup", false, 10),
                            volume("Other", "/Volumes/USB", false, 1),
                            volume("Spare", "/media/u/Spare", true, 0)}}})},
                 status(kIdle),
                 Ending::success,
                 "indexed: 11 entries in 2s\n",
                 "indexing..." + kRedraw + "[Backup] 4 files  [Other] listing" + kRedraw +
                     "[Backup] 10 files  [Other] 1 files\n",
                 2},
        WaitCase{
            "FreshVolumesAloneEndAVolumeWait",
            {},
            {"/Volumes/Backup"},
            {},
            {{"/Volumes/Backup", 100}},
            {status({{"volumes",
                      {volume("Backup", "/Volumes/Backup", false, 8, {{"lastIndexedAt", 101}})}}})},
            status(kIdle),
            Ending::success,
            "indexed: 8 entries in 1s\n",
            "indexing..." + kRedraw + "indexing...\n",
            1},
        WaitCase{
            "AStaleVolumeKeepsAMixedWaitGoing",
            {"home"},
            {"/Volumes/Backup"},
            {{"home", 100}},
            {{"/Volumes/Backup", 100}},
            {},
            status({{"scopes", {scope("Home", "home", false, 1, {{"lastIndexedAt", 200}})}},
                    {"volumes",
                     {volume("Backup", "/Volumes/Backup", false, 8, {{"lastIndexedAt", 100}})}}}),
            Ending::bareFailure,
            "",
            "indexing..." + repeated(kRedraw + "indexing...", 15) + kNothingHappened,
            15},
        WaitCase{
            "WithoutCountsTheWalkedFilesAreTheFigure",
            {},
            {},
            {},
            {},
            {status({{"state", "indexing"},
                     {"scopes", {scope("Home", "home", true, 0, {{"operationCount", 10}})}}}),
             status({{"state", "idle"},
                     {"scopes", {scope("Home", "home", false, 0, {{"operationCount", 33}})}}})},
            status(kIdle),
            Ending::success,
            "indexed: 33 entries in 2s\n",
            "indexing..." + kRedraw + "[Home] 10 files" + kRedraw + "[Home] 33 files\n",
            2},
        WaitCase{"TheAppsOperationStandsInForMissingSegments",
                 {},
                 {},
                 {},
                 {},
                 {status({{"state", "indexing"}, {"operation", "Preparing"}}),
                  status({{"state", "idle"}, {"operation", ""}})},
                 status(kIdle),
                 Ending::success,
                 "indexed: 0 entries in 2s\n",
                 "indexing..." + kRedraw + "Preparing" + kRedraw + "indexing...\n",
                 2},
        WaitCase{
            "HugeCountsDoNotOverflow",
            {},
            {},
            {},
            {},
            {status({{"state", "indexing"},
                     {"scopes",
                      {scope("A", "a", true, kHuge, {{"operationCount", kHuge}}),
                       scope("B", "b", true, kHuge, {{"operationCount", kHuge}})}}}),
             status({{"state", "idle"},
                     {"scopes", {scope("A", "a", false, kHuge), scope("B", "b", false, kHuge)}}})},
            status(kIdle),
            Ending::success,
            "indexed: 9223372036854775807 entries in 2s\n",
            "indexing..." + kRedraw +
                "[A] 9223372036854775807 files  [B] 9223372036854775807 files" + kRedraw +
                "[A] 9223372036854775807 files  [B] 9223372036854775807 files\n",
            2}),
    [](const auto& info) { return std::string(info.param.name); });

using WaitEndingTest = AppHarness;

// A connection that closes without a reply ends this wait with the transport error, unlike an
// unreadable answer, which is polled past. The progress line is still closed with a newline first,
// so the error starts on a line of its own.
TEST_F(WaitEndingTest, TransportErrorMidWaitEndsTheCommandWithIt) {
  app.enqueue(status({{"state", "indexing"}}));
  app.enqueue(Reply::closeWithoutReply());
  EXPECT_EQ(capture([&] { waitForIndexing({}, pacing); }), Ending::transportError);
  EXPECT_EQ(errorMessage, "Mach port send failed (status -4)");
  EXPECT_EQ(out, "");
  EXPECT_EQ(err, "indexing..." + kRedraw + "indexing...\n");
  EXPECT_EQ(app.requests().size(), 2u);
}

// The deadline is checked before the first pause and poll, so one that has already passed sends no
// request at all. It ends as a success with a hint, because the app goes on indexing without the
// command.
TEST_F(WaitEndingTest, PassedDeadlineEndsTheWaitBeforeAnyPoll) {
  link::setCommandDeadline(platform::Deadline::after(0));
  EXPECT_EQ(capture([&] { waitForIndexing({}, pacing); }), Ending::success);
  EXPECT_EQ(out, "still indexing; the status command shows how far it got\n");
  EXPECT_EQ(err, "indexing...\n");
  EXPECT_TRUE(app.requests().empty());
}

// The app reports the same walk without end here, so only the deadline can stop the loop.
TEST_F(WaitEndingTest, DeadlinePassingMidWaitEndsItSuccessfully) {
  app.setDefault(status({{"state", "indexing"}, {"operation", "Walking"}}));
  onSleep = [this] {
    // A negative time puts the deadline in the past at the third pause. Three polls and three
    // repaints are expected in all, and no fourth.
    if (sleeps.size() == 3) link::setCommandDeadline(platform::Deadline::after(-1));
  };
  EXPECT_EQ(capture([&] { waitForIndexing({}, pacing); }), Ending::success);
  EXPECT_EQ(out, "still indexing; the status command shows how far it got\n");
  EXPECT_EQ(err, "indexing..." + repeated(kRedraw + "Walking", 3) + "\n");
  EXPECT_EQ(app.requests().size(), 3u);
}

// A deadline an hour away must not shorten or reword a normal wait. Only one answer is queued, so
// the second poll gets the test double's default, which ends the wait after 2s.
TEST_F(WaitEndingTest, DeadlineStillAheadChangesNothing) {
  link::setCommandDeadline(platform::Deadline::after(3600));
  app.enqueue(status({{"state", "indexing"}}));
  IndexingWatch watch;
  watch.startTime = clock;
  EXPECT_EQ(capture([&] { waitForIndexing(watch, pacing); }), Ending::success);
  EXPECT_EQ(out, "indexed: 0 entries in 2s\n");
}

TEST_F(WaitEndingTest, SecondsCountFromTheStartTimeWithTheFractionDropped) {
  app.enqueue(status({{"state", "indexing"}}));
  IndexingWatch watch;
  // Two pauses and the 0.75 s before the wait make 2.75 s, which is reported as 2s. Rounding to
  // the nearest second would give 3s.
  watch.startTime = clock - 0.75;  // the request took that long
  EXPECT_EQ(capture([&] { waitForIndexing(watch, pacing); }), Ending::success);
  EXPECT_EQ(out, "indexed: 0 entries in 2s\n");
}

// Covers the step before the wait: turning the typed names into pending keys and storing the
// finish times from before the request. Both sides must use the same form of key, or a stale
// finish time would pass for a fresh one.
TEST(IndexingWatchTest, BaselineKeysAreLowerCasedRawValuesAndPaths) {
  auto response = link::decodeResponse(
      json({{"scopes",
             {scope("Home", "Home", false, 1, {{"lastIndexedAt", 5.5}}),
              scope("Lib", "lib", false, 1)}},
            {"volumes", {volume("USB", "/Volumes/USB", false, 1, {{"lastIndexedAt", 7}})}}})
          .dump());
  // Stops the test here if decoding fails, since the response is dereferenced below.
  ASSERT_TRUE(response);
  IndexingWatch watch = IndexingWatch::of({"Home", "LIB"}, {"/Volumes/USB"});
  watch.recordBaseline(*response);
  // Scope names are lower-cased, while volume paths keep their case.
  EXPECT_EQ(watch.pendingScopes, (std::set<std::string>{"home", "lib"}));
  EXPECT_EQ(watch.pendingVolumes, (std::set<std::string>{"/Volumes/USB"}));
  // The scope lib has no finish time and so gets no entry, which lets any later finish count as
  // fresh. Storing 0 or an empty value would blur that difference. The fraction of 5.5 is kept.
  EXPECT_EQ(watch.scopeBaseline, (std::map<std::string, double>{{"home", 5.5}}));
  EXPECT_EQ(watch.volumeBaseline, (std::map<std::string, double>{{"/Volumes/USB", 7}}));
}

// One wait for the walk over everything. There is no ending field because all rows end in success,
// even the one whose only answer is a refusal.
struct EverythingCase {
  const char* name;
  std::vector<Reply> replies;
  std::string out;
  std::string err;
  size_t polls;
};

class WaitForEverythingTest : public AppHarness,
                              public ::testing::WithParamInterface<EverythingCase> {};

TEST_P(WaitForEverythingTest, EndsWhenTheWalkIsOver) {
  // No default is set, so a row has to queue every answer it needs, and the poll count shows that
  // the wait stopped at the last of them.
  for (const auto& reply : GetParam().replies) app.enqueue(reply);
  EXPECT_EQ(capture([&] { waitForEverything(pacing); }), Ending::success);
  EXPECT_EQ(out, GetParam().out);
  EXPECT_EQ(err, GetParam().err);
  EXPECT_EQ(app.requests().size(), GetParam().polls);
  for (const auto& request : requests()) EXPECT_EQ(request, json({{"command", "status"}}));
}

// Progress shows everythingWalked when present, otherwise everythingCount, otherwise 0: an answer
// with 10 walked and 5 counted prints 10, and the next, with only a count of 20, prints 20. Any
// readable answer whose state isn't "indexing" ends the wait, be it "ready", "off", missing or a
// refusal. Failed polls still take their second, so four of them and one good answer give 5s.
INSTANTIATE_TEST_SUITE_P(
    Cases, WaitForEverythingTest,
    ::testing::Values(
        EverythingCase{
            "WalkThenDone",
            {status({{"everything", "indexing"}, {"everythingWalked", 10}, {"everythingCount", 5}}),
             status({{"everything", "indexing"}, {"everythingCount", 20}}),
             status({{"everything", "indexing"}}),
             status({{"everything", "ready"}, {"everythingCount", 30}})},
            "everything: 30 entries in 4s\n",
            kRedraw + "indexing everything: 10 entries (1s)" + kRedraw +
                "indexing everything: 20 entries (2s)" + kRedraw +
                "indexing everything: 0 entries (3s)\n",
            4},
        EverythingCase{"AlreadyOverPrintsNoProgress",
                       {status(json::object())},
                       "everything: 0 entries in 1s\n",
                       "",
                       1},
        EverythingCase{"FailedPollsAreOnlySkipped",
                       {Reply::noData(), Reply::raw("{"), Reply::closeWithoutReply(),
                        Reply::json(R"({"everything": 1})"),
                        status({{"everything", "off"}, {"everythingCount", 3}})},
                       "everything: 3 entries in 5s\n",
                       "",
                       5},
        EverythingCase{"ARefusalEndsTheWaitLikeAnyAnswerWithoutAWalk",
                       {Reply::json(R"({"error": "busy"})")},
                       "everything: 0 entries in 1s\n",
                       "",
                       1}),
    [](const auto& info) { return std::string(info.param.name); });

// Nothing was painted before the deadline was noticed, so standard error stays empty, without even
// a closing newline.
TEST_F(WaitEndingTest, EverythingWaitEndsAtThePassedDeadline) {
  link::setCommandDeadline(platform::Deadline::after(0));
  EXPECT_EQ(capture([&] { waitForEverything(pacing); }), Ending::success);
  EXPECT_EQ(out, "still indexing everything; the status command shows how far it got\n");
  EXPECT_EQ(err, "");
  EXPECT_TRUE(app.requests().empty());
}

// Here a closed connection is one more failed poll and not the end, the opposite of the wait for
// named scopes and volumes. With no answer ever coming, the deadline set at the fourth pause is
// what stops it.
TEST_F(WaitEndingTest, EverythingWaitOutlastsAnAppThatStoppedAnsweringUntilTheDeadline) {
  app.setDefault(Reply::closeWithoutReply());
  onSleep = [this] {
    if (sleeps.size() == 4) link::setCommandDeadline(platform::Deadline::after(-1));
  };
  EXPECT_EQ(capture([&] { waitForEverything(pacing); }), Ending::success);
  EXPECT_EQ(out, "still indexing everything; the status command shows how far it got\n");
  EXPECT_EQ(app.requests().size(), 4u);
}

}  // namespace
}  // namespace reindex_wait_test
}  // namespace vantle::commands
