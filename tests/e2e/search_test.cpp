// `vantle search` end to end: the request each command line sends, and what each answer prints.
#include <regex>

#include "tests/e2e/tcp_search_service.hpp"
#include "tests/e2e/vantle_run.hpp"

namespace vantle::e2e {
namespace search_test {
namespace {

using nlohmann::json;

// Runs `vantle search` against a fake app and checks both directions: the exact request for each
// command line, then the stdout, stderr and exit status for each reply. Request cases build their
// expected JSON with `search`, which holds the defaults, so a row lists only what differs. Text
// output, JSON output and failures have their own tests. Further tests hold the one-word form
// equal to the parsed one, and cover the socket mode, which talks to a TCP service instead of the
// app. The reply must be in place before the command runs.
struct RequestCase {
  std::vector<std::string> args;
  json expected;
};

// GoogleTest finds this through the parameter's namespace and uses it to show a failing case as
// its command line, each argument followed by a space.
void PrintTo(const RequestCase& c, std::ostream* out) {
  for (const auto& arg : c.args) *out << arg << ' ';
}

class SearchRequestTest : public VantleTest, public ::testing::WithParamInterface<RequestCase> {};

TEST_P(SearchRequestTest, SendsExactlyTheTabledFields) {
  startApp(Reply::json(R"({"results": []})"));
  auto result = run(GetParam().args);
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(onlyRequest(), GetParam().expected);
}

// `update` overwrites keys that are already there and adds the others, so `{"maxResults", 5}`
// replaces the 30 while `mode` is appended. `extra` must be an object, or `update` throws.
json search(const std::string& query, json extra = json::object()) {
  json request = {{"command", "search"}, {"query", query}, {"maxResults", 30}, {"verbose", false}};
  request.update(extra);
  return request;
}

// `--folders` is split at commas and nothing else: `~/a, ~/b` keeps the space in ` ~/b`, and
// `a,,b` keeps the empty middle piece. `--scope` takes several words until the next option or
// `--`. `010` is decimal ten, not octal eight, and of a repeated option the last one counts, so
// `-c 5 --count 7` sends 7. An empty `--folder-filter` is sent, not dropped, while `--json` leaves
// no trace in the request. The byte `\xFF` is not valid UTF-8 and goes out as U+FFFD, the bytes EF
// BF BD.
INSTANTIATE_TEST_SUITE_P(
    Cases, SearchRequestTest,
    ::testing::Values(
        RequestCase{{"notes"}, search("notes")},
        RequestCase{{"search", "status"}, search("status")},
        RequestCase{{"--count", "5", "notes"}, search("notes", {{"maxResults", 5}})},
        RequestCase{{"-c", "1", "-v", "a b"},
                    search("a b", {{"maxResults", 1}, {"verbose", true}})},
        RequestCase{{"--folders", "~/a, ~/b", "x"},
                    search("x", {{"folderPrefixes", {"~/a", " ~/b"}}})},
        RequestCase{{"--folders", "a,,b", "x"}, search("x", {{"folderPrefixes", {"a", "", "b"}}})},
        RequestCase{{"--scope", "home", "library", "--json", "x"},
                    search("x", {{"scopes", {"home", "library"}}})},
        RequestCase{{"--scope", "home", "--scope", "/Volumes/USB", "--", "x"},
                    search("x", {{"scopes", {"home", "/Volumes/USB"}}})},
        RequestCase{{"--suffix", ".pdf", "--dirs-only", "--everything", "--all-drives",
                     "--search-bar", "--read-all", "x"},
                    search("x", {{"suffixPattern", ".pdf"},
                                 {"dirsOnly", true},
                                 {"everything", true},
                                 {"allDrives", true},
                                 {"searchBar", true},
                                 {"readAll", true}})},
        RequestCase{{"--quick-filter", "Docs", "--folder-filter", "", "--mode", "weird", "--mac",
                     "studio", "dm:today invoice"},
                    search("dm:today invoice", {{"quickFilter", "Docs"},
                                                {"folderFilter", ""},
                                                {"mode", "weird"},
                                                {"mac", "studio"}})},
        RequestCase{{"--", "-notes"}, search("-notes")},
        RequestCase{{"-c", "010", "x"}, search("x", {{"maxResults", 10}})},
        RequestCase{{"-c", "5", "--count", "7", "--mode", "fuzzy", "--mode=exact", "x"},
                    search("x", {{"maxResults", 7}, {"mode", "exact"}})},
        RequestCase{{"caf\xC3\xA9 \xFF"}, search("caf\xC3\xA9 \xEF\xBF\xBD")}));

TEST_F(SearchRequestTest, OriginComesFromTheEnvironmentEvenWhenEmpty) {
  for (const char* value : {"alfred", ""}) {
    // Started anew for each value, so that each run leaves exactly one request to look at.
    startApp();
    run({"notes"}, {std::string("VANTLE_ORIGIN=") + value});
    // With an empty variable the field must be present and hold an empty string; leaving it out
    // would not pass.
    EXPECT_EQ(onlyRequest()["origin"], value);
  }
}

using SearchOutputTest = VantleTest;

// The opening brace has to stay the first character, because the JSON test inserts extra fields at
// index 1. Only the first hit is a folder and only it has a `rank`, which lets the tests see how
// an optional field is treated.
constexpr const char* kTwoHits = R"({
  "status": "2 of 1000", "indexCount": 1000, "searchMs": 1.25,
  "results": [{"path": "/home/u/Notes", "isDir": true, "score": 90, "quality": 3, "rank": 1},
              {"path": "/home/u/notes.txt", "isDir": false, "score": 80, "quality": 2}]})";

TEST_F(SearchOutputTest, TextPutsPathsOnStdoutAndTheStatusOnStderr) {
  startApp(Reply::json(kTwoHits));
  auto result = run({"notes"});
  EXPECT_EQ(result.status, 0);
  // A folder gets a trailing slash that the app did not send; the file path is printed unchanged.
  EXPECT_EQ(result.out, "/home/u/Notes/\n/home/u/notes.txt\n");
  EXPECT_EQ(result.err, "2 of 1000\n");
}

TEST_F(SearchOutputTest, VerboseAddsTimingAndScores) {
  startApp(Reply::json(kTwoHits));
  auto result = run({"-v", "notes"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out,
            "/home/u/Notes/\tscore=90  quality=3\n/home/u/notes.txt\tscore=80  quality=2\n");
  // 1.25 is exact in binary, so one decimal is a tie that rounds to the even digit and gives 1.2,
  // not 1.3. The round trip is really measured, hence the pattern.
  EXPECT_TRUE(
      std::regex_match(result.err, std::regex("2 of 1000\nsearch: 1\\.2ms \\(roundtrip: "
                                              "[0-9]+\\.[0-9]ms\\), 2 results, 1000 indexed\n")))
      << result.err;
}

TEST_F(SearchOutputTest, NoHitsSaysSoOnStderrAndSucceeds) {
  startApp(Reply::json("{}"));
  auto result = run({"-v", "nothing"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, "");
  // Missing numbers print as zero, and a missing `status` leaves no blank line. The timing line
  // comes before the note about no results.
  EXPECT_TRUE(
      std::regex_match(result.err, std::regex("search: 0\\.0ms \\(roundtrip: [0-9]+\\.[0-9]ms\\), "
                                              "0 results, 0 indexed\n\\(no results\\)\n")))
      << result.err;
}

TEST_F(SearchOutputTest, JsonKeepsOnlySearchFieldsAndPrintsNothingElse) {
  // Inserting at index 1 puts two fields that do not belong to a search right behind the opening
  // brace; neither may reach the output.
  startApp(
      Reply::json(std::string(kTwoHits).replace(1, 0, R"("state": "idle", "payload": "{}",)")));
  // `-v` is passed on purpose: with `--json`, neither the timing nor the status line may appear on
  // stderr.
  auto result = run({"--json", "-v", "notes"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "");
  // Keys come out in alphabetical order, not in the order the app sent them. The second hit had no
  // `rank`, and none is made up for it.
  EXPECT_EQ(result.out,
            "{\n"
            "  \"indexCount\": 1000,\n"
            "  \"results\": [\n"
            "    {\n"
            "      \"isDir\": true,\n"
            "      \"path\": \"/home/u/Notes\",\n"
            "      \"quality\": 3,\n"
            "      \"rank\": 1,\n"
            "      \"score\": 90\n"
            "    },\n"
            "    {\n"
            "      \"isDir\": false,\n"
            "      \"path\": \"/home/u/notes.txt\",\n"
            "      \"quality\": 2,\n"
            "      \"score\": 80\n"
            "    }\n"
            "  ],\n"
            "  \"searchMs\": 1.25,\n"
            "  \"status\": \"2 of 1000\"\n"
            "}\n");
}

TEST_F(SearchOutputTest, JsonWithoutHitsHasAnEmptyList) {
  startApp(Reply::json(R"({"status": "none"})"));
  auto result = run({"--json", "x"});
  // `results` is the one field filled in when the app leaves it out; `indexCount` and `searchMs`
  // were missing as well and stay missing.
  EXPECT_EQ(result.out, "{\n  \"results\": [],\n  \"status\": \"none\"\n}\n");
  EXPECT_EQ(result.err, "");
}

// `name` becomes part of the test's name, so it must be unique in the table and hold only letters,
// digits or underscores, as GoogleTest demands.
struct FailureCase {
  const char* name;
  std::vector<std::string> args;
  Reply reply;
  std::string err;
};

void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.name; }

class SearchFailureTest : public VantleTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(SearchFailureTest, PrintsItsErrorLineAndFails) {
  startApp(GetParam().reply);
  auto result = run(GetParam().args);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, GetParam().err);
}

// Search has its own wording: `status`, `recents` and `reindex` stop after "invalid response".
const std::string kInvalid = "error: invalid response from Vantle app\n";

// Anything that arrives but cannot be read as a search answer ends in the same line, including a
// hit with only a `path` and 100,000 nested brackets, which must fail in order and not exhaust the
// stack. An `error` wins over `results` and is printed as plain text even with `--json`. An early
// close, a huge announced length and a wrong id fail below the JSON layer, so they share the
// transport message with status -4.
INSTANTIATE_TEST_SUITE_P(
    Cases, SearchFailureTest,
    ::testing::Values(
        FailureCase{"NoData", {"x"}, Reply::noData(), "error: no response from Vantle app\n"},
        FailureCase{"ZeroBytes", {"x"}, Reply::zeroBytes(), kInvalid},
        FailureCase{"NotJson", {"x"}, Reply::raw("results: none"), kInvalid},
        FailureCase{"Truncated", {"x"}, Reply::raw(R"({"results": [{"path": "/a")"), kInvalid},
        FailureCase{"WrongShape", {"x"}, Reply::json(R"({"results": [{"path": "/a"}]})"), kInvalid},
        FailureCase{"InvalidUtf8", {"x"}, Reply::raw("{\"status\": \"\xC0\xAF\"}"), kInvalid},
        FailureCase{"DeeplyNested",
                    {"x"},
                    Reply::raw(std::string(100000, '[') + std::string(100000, ']')),
                    kInvalid},
        FailureCase{"Refused",
                    {"--json", "x"},
                    Reply::json(R"({"error": "Index not loaded", "results": []})"),
                    "error: Index not loaded\n"},
        FailureCase{"ClosedEarly",
                    {"x"},
                    Reply::closeWithoutReply(),
                    "Error: Mach port send failed (status -4)\n"},
        FailureCase{"Oversized",
                    {"x"},
                    Reply::announce(0x7FFFFFFF, "{"),
                    "Error: Mach port send failed (status -4)\n"},
        FailureCase{
            "WrongId", {"x"}, Reply::wrongId("{}"), "Error: Mach port send failed (status -4)\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// `vantle WORD` skips the parser; whatever the word and the answer, it must do just what the
// parsed `vantle search -- WORD` does.
TEST_F(SearchOutputTest, OneWordDoesWhatTheParsedSearchDoes) {
  // `Status` differs from a subcommand only in its capital and must still be searched for; the
  // others bring a space, non-ASCII bytes, a line break and a colon.
  const std::vector<std::string> words = {"notes", "a b",    "caf\xc3\xa9",
                                          "x\ny",  "Status", "ext:pdf"};
  const std::vector<Reply> replies = {Reply::json(kTwoHits), Reply::json("{}"),
                                      Reply::json(R"({"error": "Index not loaded"})"),
                                      Reply::closeWithoutReply()};
  for (const std::string& word : words) {
    for (size_t r = 0; r < replies.size(); ++r) {
      std::vector<ProcessResult> results;
      std::vector<json> requests;
      for (const std::vector<std::string>& args :
           {std::vector<std::string>{word}, std::vector<std::string>{"search", "--", word}}) {
        // Each run gets its own app, so both forms see the same first reply and leave one request
        // each.
        startApp(replies[r]);
        results.push_back(run(args));
        requests.push_back(onlyRequest());
      }
      // Index 0 is the bare word and index 1 the parsed form. The word and reply number in the
      // message tell which of the 24 combinations failed.
      EXPECT_EQ(results[0].status, results[1].status) << word << ", reply " << r;
      EXPECT_EQ(results[0].out, results[1].out) << word << ", reply " << r;
      EXPECT_EQ(results[0].err, results[1].err) << word << ", reply " << r;
      EXPECT_EQ(requests[0], requests[1]) << word << ", reply " << r;
      // Equal requests could still be wrong in the same way, so the query is also held against the
      // word itself.
      EXPECT_EQ(requests[0]["query"], word);
    }
  }
}

// This shares the fixture of the parameterised tests but is not one itself, so it must not call
// `GetParam`.
TEST_F(SearchFailureTest, NoAppIsATransportError) {
  auto result = run({"notes"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "Error: Cannot connect to Vantle app (is it running?)\n");
}

TEST_F(SearchOutputTest, SocketModeSendsTheBareQueryAndPrintsTheAnswerAsIs) {
  // The answer has no final line break, which shows that the client adds none.
  TcpSearchService service(TcpSearchService::Mode::answer, "/a\n/b/\ncaf\xC3\xA9");
  // The app runs only to prove, by its empty request list at the end, that socket mode leaves it
  // alone.
  startApp();
  auto result = run({"-s", "--port", service.port(), "--json", "--count", "3", "dm:today x"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, "/a\n/b/\ncaf\xC3\xA9");
  EXPECT_EQ(result.err, "");
  // Only the query and a line break are sent, so `--json` and `--count` have no effect here.
  // `received` joins the service's thread, which ends when the client hangs up, so it has to come
  // after `run`.
  EXPECT_EQ(service.received(), "dm:today x\n");
  EXPECT_TRUE(app->requests().empty());
}

TEST_F(SearchOutputTest, SocketModeWithNothingListening) {
  std::string port;
  {
    // The service lives just long enough to be given a free port by the kernel. Its destructor
    // closes the listening socket, so the connect below meets a port where nothing listens.
    TcpSearchService closed(TcpSearchService::Mode::answer);
    port = closed.port();
  }
  auto result = run({"--socket", "--port", port, "x"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "error: cannot connect to localhost:" + port + "\n");
}

}  // namespace
}  // namespace search_test
}  // namespace vantle::e2e
