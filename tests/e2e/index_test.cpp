// `vantle index add|remove|has`, `explain` and `why` end to end: the request each command line
// sends, and what each answer prints.
#include "tests/e2e/vantle_run.hpp"

namespace vantle::e2e {
namespace index_test {
namespace {

using nlohmann::json;

struct RequestCase {
  std::vector<std::string> args;
  json expected;  // "~" in a path stands for the sandbox's home folder, the current directory
};

// Replaces a leading "~" of every text in `paths` by the home folder.
json withHome(json request, const std::string& home) {
  // A request without paths must come back unchanged: `request["paths"]` on a missing key would
  // insert a null member, and the comparison with the sent request would fail.
  if (!request.contains("paths")) return request;
  for (auto& path : request["paths"]) {
    std::string text = path.get<std::string>();
    // Only the first character is replaced, so "~/b" becomes the home folder plus "/b", and "~"
    // alone the home folder itself. `path` is a reference, so this changes the request in place.
    if (!text.empty() && text[0] == '~') path = home + text.substr(1);
  }
  return request;
}

class PathRequestTest : public VantleTest, public ::testing::WithParamInterface<RequestCase> {};

TEST_P(PathRequestTest, SendsExactlyTheTabledFields) {
  // Holds both a status and a payload, so that the rows with --json and those without find
  // something to print and end with 0.
  startApp(Reply::json(R"({"status": "ok", "payload": "{}"})"));
  auto result = run(GetParam().args);
  EXPECT_EQ(result.status, 0) << result.err;
  // Whole objects are compared, so a field too many fails the test just as a missing one does.
  EXPECT_EQ(onlyRequest(), withHome(GetParam().expected, sandbox.home));
}

// `index` keeps a path's spelling, so "./a/../b/" is sent unchanged, and only a leading "~" is
// replaced by the home folder. In the last row the byte FF is not valid UTF-8 and arrives as EF BF
// BD, the replacement character, while the valid pair C3 A9 is kept.
INSTANTIATE_TEST_SUITE_P(
    Index, PathRequestTest,
    ::testing::Values(
        RequestCase{{"index", "add", "notes.txt"},
                    {{"command", "indexAdd"}, {"paths", {"notes.txt"}}}},
        RequestCase{{"index", "add", "~/notes.txt", "./a/../b/", "~"},
                    {{"command", "indexAdd"}, {"paths", {"~/notes.txt", "./a/../b/", "~"}}}},
        RequestCase{{"index", "remove", "--scope", "home", "library", "--", "a b", "c\nd"},
                    {{"command", "indexRemove"},
                     {"scopes", {"home", "library"}},
                     {"paths", {"a b", "c\nd"}}}},
        // --scope takes the words up to the next option, but leaves the last one to the
        // required paths; "--" or the paths first keep them apart.
        RequestCase{{"index", "add", "--scope", "home", "a", "b"},
                    {{"command", "indexAdd"}, {"scopes", {"home", "a"}}, {"paths", {"b"}}}},
        RequestCase{{"index", "has", "/x", "--scope", "root"},
                    {{"command", "indexHas"}, {"scopes", {"root"}}, {"paths", {"/x"}}}},
        RequestCase{{"index", "has", "caf\xC3\xA9\xFF"},
                    {{"command", "indexHas"}, {"paths", {"caf\xC3\xA9\xEF\xBF\xBD"}}}}));

// Unlike `index`, `explain` sends absolute, tidied paths: "~/a/../b/" becomes "~/b". "notes.txt"
// and "./notes.txt" end up the same and are both sent, so duplicates and order are kept. With
// --json the request also carries the action "diagnose".
INSTANTIATE_TEST_SUITE_P(
    Explain, PathRequestTest,
    ::testing::Values(
        RequestCase{{"explain", "notes.txt", "./notes.txt", "~/a/../b/", "/x/./y//z", "a b\nc"},
                    {{"command", "explain"},
                     {"paths", {"~/notes.txt", "~/notes.txt", "~/b", "/x/y/z", "~/a b\nc"}}}},
        RequestCase{{"explain", "--json", "/tmp/x/"},
                    {{"command", "explain"}, {"action", "diagnose"}, {"paths", {"/tmp/x"}}}}));

// Without --count, 15 results are asked for. --folders is split at its commas: "~/a,,b" gives
// three pieces, the empty one included, and its "~" is sent as it is, since withHome changes only
// "paths". An empty --folder-filter is sent as "" and not left out. The last --scope may take both
// words because the query was given earlier.
INSTANTIATE_TEST_SUITE_P(
    Why, PathRequestTest,
    ::testing::Values(RequestCase{{"why", "invoice"},
                                  {{"command", "why"}, {"query", "invoice"}, {"maxResults", 15}}},
                      RequestCase{{"why",
                                   "dm:today invoice",
                                   "-p",
                                   "docs/../inv.pdf",
                                   "--quick-filter",
                                   "Docs",
                                   "--folder-filter",
                                   "",
                                   "--folders",
                                   "~/a,,b",
                                   "--suffix",
                                   ".pdf",
                                   "--dirs-only",
                                   "--count",
                                   "3",
                                   "--mode",
                                   "exact",
                                   "--json",
                                   "--scope",
                                   "home",
                                   "library"},
                                  {{"command", "why"},
                                   {"query", "dm:today invoice"},
                                   {"maxResults", 3},
                                   {"paths", {"~/inv.pdf"}},
                                   {"quickFilter", "Docs"},
                                   {"folderFilter", ""},
                                   {"folderPrefixes", {"~/a", "", "b"}},
                                   {"suffixPattern", ".pdf"},
                                   {"dirsOnly", true},
                                   {"mode", "exact"},
                                   {"scopes", {"home", "library"}}}},
                      RequestCase{{"why", "x", "--all-drives", "--path", "~"},
                                  {{"command", "why"},
                                   {"query", "x"},
                                   {"maxResults", 15},
                                   {"allDrives", true},
                                   {"paths", {"~"}}}}));

class PathOutputTest : public OutputTest {};

TEST_P(PathOutputTest, PrintsWhatTheAnswerSays) { expectOutput(); }

// `index` and `explain` report failures in their own lines, and differ only in what an answer
// without a status prints.
std::vector<OutputCase> directCases() {
  std::vector<OutputCase> cases;
  // Four commands with eight answers each give 32 cases. The first element names its type so that
  // the loop can deduce the list's type from it.
  for (auto [args, fallback] :
       {std::pair<std::vector<std::string>, std::string>{{"index", "add", "x"}, "done"},
        {{"index", "remove", "x"}, "done"},
        {{"index", "has", "x"}, "done"},
        {{"explain", "x"}, "(no output)"}}) {
    cases.push_back({args, Reply::json(R"({"status": "report\nline 2", "payload": "{}"})"), 0,
                     "report\nline 2\n", ""});
    // A missing status and an empty one differ: the first prints the fallback word, the second
    // just a newline.
    cases.push_back({args, Reply::json(R"({"payload": "{}"})"), 0, fallback + "\n", ""});
    cases.push_back({args, Reply::json(R"({"status": ""})"), 0, "\n", ""});
    cases.push_back({args, Reply::noData(), 1, "", "error: no response from Vantle app\n"});
    cases.push_back({args, Reply::zeroBytes(), 1, "", "error: invalid response\n"});
    // A status of the wrong type makes the answer invalid; the number is not turned into text.
    cases.push_back({args, Reply::json(R"({"status": 1})"), 1, "", "error: invalid response\n"});
    // An error wins over a status in the same answer, which is then not printed at all.
    cases.push_back({args, Reply::json(R"({"error": "Not indexed", "status": "x"})"), 1, "",
                     "error: Not indexed\n"});
    // The capital letter matters: a failed send is reported as "Error:", while the failures in the
    // rows above begin with a lower-case "error:".
    cases.push_back(
        {args, Reply::closeWithoutReply(), 1, "", "Error: Mach port send failed (status -4)\n"});
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Direct, PathOutputTest, ::testing::ValuesIn(directCases()));

const std::string kDidNotAnswer =
    "Error: Vantle did not answer. It may be older than this command line tool: update Vantle and "
    "try again.\n";
const std::string kCannotRead = "Error: Vantle sent an answer this command line tool cannot read\n";

// The payload is printed as received, with its own spacing. When it is missing, the status takes
// its place, and "(no output)" is printed when both are missing. An answer without bytes counts as
// no answer, while the broken JSON "{" is an answer that cannot be read.
INSTANTIATE_TEST_SUITE_P(
    ExplainJson, PathOutputTest,
    ::testing::Values(
        OutputCase{{"explain", "--json", "x"},
                   Reply::json(R"({"status": "s", "payload": "{\"paths\": [1]}"})"),
                   0,
                   "{\"paths\": [1]}\n",
                   ""},
        OutputCase{{"explain", "--json", "x"},
                   Reply::json(R"({"status": "only status"})"),
                   0,
                   "only status\n",
                   ""},
        OutputCase{{"explain", "--json", "x"}, Reply::json("{}"), 0, "(no output)\n", ""},
        OutputCase{{"explain", "--json", "x"}, Reply::noData(), 1, "", kDidNotAnswer},
        OutputCase{{"explain", "--json", "x"}, Reply::zeroBytes(), 1, "", kDidNotAnswer},
        OutputCase{{"explain", "--json", "x"}, Reply::raw("{"), 1, "", kCannotRead},
        OutputCase{{"explain", "--json", "x"},
                   Reply::json(R"({"error": "No such rule"})"),
                   1,
                   "",
                   "Error: No such rule\n"}));

// With --json a missing payload prints "{}" even if there is a status, unlike `explain --json`,
// which falls back to the status. The answer "[]" is valid JSON but not an object, so it cannot be
// read.
INSTANTIATE_TEST_SUITE_P(
    Why, PathOutputTest,
    ::testing::Values(OutputCase{{"why", "x"},
                                 Reply::json(R"({"status": "token x: name", "payload": "{}"})"),
                                 0,
                                 "token x: name\n",
                                 ""},
                      OutputCase{{"why", "x"}, Reply::json("{}"), 0, "done\n", ""},
                      OutputCase{{"why", "x", "--json"},
                                 Reply::json(R"({"status": "s", "payload": "[1]"})"),
                                 0,
                                 "[1]\n",
                                 ""},
                      OutputCase{
                          {"why", "x", "--json"}, Reply::json(R"({"status": "s"})"), 0, "{}\n", ""},
                      OutputCase{{"why", "x"}, Reply::noData(), 1, "", kDidNotAnswer},
                      OutputCase{{"why", "x"}, Reply::json("[]"), 1, "", kCannotRead},
                      OutputCase{{"why", "x", "--json"},
                                 Reply::json(R"({"error": "Unknown filter"})"),
                                 1,
                                 "",
                                 "Error: Unknown filter\n"}));

// This runs once, without a row of the table, so GetParam() must not be used in it. No app is
// started, and here `index` and `explain` also print "Error:" with a capital.
TEST_F(PathOutputTest, WithoutTheAppEveryCommandSaysSo) {
  for (std::vector<std::string> args : {std::vector<std::string>{"index", "add", "x"},
                                        {"explain", "x"},
                                        {"explain", "--json", "x"},
                                        {"why", "x"}}) {
    auto result = run(args);
    EXPECT_EQ(result.status, 1) << args[0];
    EXPECT_EQ(result.err, "Error: Cannot connect to Vantle app (is it running?)\n") << args[0];
  }
}

}  // namespace
}  // namespace index_test
}  // namespace vantle::e2e
