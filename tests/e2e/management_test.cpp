// The management commands end to end: the request each command line sends (the tables are in the
// family files), what they print from the app's answer, and how they fail.
#include <sys/stat.h>

#include <cctype>

#include "tests/e2e/management_cases.hpp"

namespace vantle::e2e {

using nlohmann::json;

namespace management_test {
namespace {

// Pins down the management commands from both ends: the JSON request a command line sends, and the
// text and exit status that follow. The suites are table driven. Request rows run the real binary
// in a chosen folder and compare what the app double received, refusal rows show that nothing was
// sent, and answer rows feed one canned reply to a command of each family. The double has to be
// started before the command runs, since it both answers and records.
std::string withHome(std::string text, const std::string& home) {
  for (size_t at = text.find("@HOME@"); at != std::string::npos; at = text.find("@HOME@", at)) {
    text.replace(at, 6, home);
    // Searching goes on after the inserted text, so a home path is never scanned itself. With home
    // "/tmp/h", "@HOME@/a" becomes "/tmp/h/a" and the search resumes at 6.
    at += home.size();
  }
  return text;
}

void makeFolders(const std::string& path) {
  // Starts at 1 to skip the leading slash, which would give an empty first path. "/a/b" makes
  // "/a", then finds no more slashes and makes the whole "/a/b" before returning.
  for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
    // The result is ignored because the upper folders usually exist already, and mkdir fails on
    // those.
    mkdir(path.substr(0, slash).c_str(), 0700);
    if (slash == std::string::npos) return;
  }
}

}  // namespace
}  // namespace management_test

// Reduces the arguments to characters that gtest accepts in a test name: {"--json", "a-b"} at
// index 3 gives "json_ab_3".
std::string caseName(const std::vector<std::string>& args, size_t index) {
  std::string name;
  for (const auto& arg : args) {
    for (char c : arg) {
      // The cast matters for bytes above 127, as isalnum is undefined for negative values.
      if (std::isalnum(static_cast<unsigned char>(c))) name += c;
    }
    name += '_';
  }
  // The index keeps names unique, since "a-b" and "ab" both shrink to "ab".
  return name + std::to_string(index);
}

json ManagementRequestTest::sentRequest() const {
  json request = onlyRequest();
  // The payload travels as JSON text inside the JSON request. Parsing it here lets the tables
  // write it as a plain object and makes key order and spacing irrelevant.
  if (request.is_object() && request.contains("payload") && request["payload"].is_string()) {
    request["payload"] = json::parse(request["payload"].get<std::string>());
  }
  return request;
}

TEST_P(ManagementRequestTest, SendsExactlyTheTabledRequestAndPrintsTheStatus) {
  const SentCase& row = GetParam();
  // The reply carries both a status and a payload, so the output shows which of the two the
  // command chose to print.
  startApp(Reply::json(R"({"status": "Done: ok", "payload": "{\"a\":1}"})"));
  std::string folder = sandbox.home + (row.folder.empty() ? "" : "/" + row.folder);
  management_test::makeFolders(folder);
  std::vector<std::string> argv{VANTLE_BINARY};
  argv.insert(argv.end(), row.args.begin(), row.args.end());
  auto result = testing::runProcess(argv, sandbox.environment(), folder, 30);
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.err, "");
  bool json = std::find(row.args.begin(), row.args.end(), "--json") != row.args.end();
  EXPECT_EQ(result.out, json ? "{\"a\":1}\n" : "Done: ok\n");
  EXPECT_EQ(sentRequest(), json::parse(management_test::withHome(row.request, sandbox.home)));
}

TEST_P(ManagementRefusalTest, RefusesWithItsMessageAndSendsNothing) {
  const RefusedCase& row = GetParam();
  // The app is running, so an empty request list proves that the command refused by itself and did
  // not merely fail to connect.
  startApp();
  auto result = run(row.args);
  EXPECT_EQ(result.status, row.status);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err.substr(0, result.err.find('\n')), row.err);
  // With status 1 the message must be the whole of the error output; with other statuses more
  // lines may follow the first.
  if (row.status == 1) {
    EXPECT_EQ(result.err, row.err + "\n");
  }
  EXPECT_TRUE(app->requests().empty());
}

namespace management_test {
namespace {

// What every management command prints from the app's answer, shown with one of each family.
struct AnswerCase {
  const char* name;
  Reply reply;
  bool json;
  int status;
  std::string out;
  std::string err;
};

class ManagementAnswerTest : public VantleTest, public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(ManagementAnswerTest, PrintsTheAnswerTheSameWayInEveryFamily) {
  const std::vector<std::vector<std::string>> commands = {
      {"settings"}, {"shortcut"}, {"ignore"}, {"filter"}, {"script"},
      {"volume"},   {"mac"},      {"cloud"},  {"scope"},  {"everything"}};
  // Each command is a copy, so "--json" can be added without touching the list.
  for (auto args : commands) {
    if (GetParam().json) args.push_back("--json");
    startApp(GetParam().reply);
    auto result = run(args);
    EXPECT_EQ(result.status, GetParam().status) << args[0];
    EXPECT_EQ(result.out, GetParam().out) << args[0];
    EXPECT_EQ(result.err, GetParam().err) << args[0];
  }
}

// Shared by the rows for an answer that is not JSON and for a status of the wrong type.
constexpr const char* kUnreadable =
    "Error: Vantle sent an answer this command line tool cannot read\n";

// Two rows settle precedence and form: an error wins over a status beside it, and the payload
// keeps its space after the comma, so it must be printed as received.
INSTANTIATE_TEST_SUITE_P(
    Cases, ManagementAnswerTest,
    ::testing::Values(
        AnswerCase{"Status", Reply::json(R"({"status": "3 settings", "payload": "[1]"})"), false, 0,
                   "3 settings\n", ""},
        AnswerCase{"PayloadVerbatim", Reply::json(R"({"status": "x", "payload": "[1, \"/a\"]"})"),
                   true, 0, "[1, \"/a\"]\n", ""},
        AnswerCase{"NoStatusIsDone", Reply::json(R"({"payload": "{}"})"), false, 0, "done\n", ""},
        AnswerCase{"EmptyStatusIsAnEmptyLine", Reply::json(R"({"status": ""})"), false, 0, "\n",
                   ""},
        AnswerCase{"NoPayloadIsAnEmptyObject", Reply::json(R"({"status": "ok"})"), true, 0, "{}\n",
                   ""},
        AnswerCase{"Refused", Reply::json(R"({"error": "Unknown key: foo", "status": "x"})"), false,
                   1, "", "Error: Unknown key: foo\n"},
        AnswerCase{"NoData", Reply::noData(), false, 1, "",
                   "Error: Vantle did not answer. It may be older than this command line tool: "
                   "update Vantle and try again.\n"},
        AnswerCase{"ZeroBytes", Reply::zeroBytes(), true, 1, "",
                   "Error: Vantle did not answer. It may be older than this command line tool: "
                   "update Vantle and try again.\n"},
        AnswerCase{"NotJson", Reply::raw("status: ok"), false, 1, "", kUnreadable},
        AnswerCase{"WrongType", Reply::json(R"({"status": 5})"), false, 1, "", kUnreadable}),
    [](const auto& info) { return std::string(info.param.name); });

// TEST_F on a parameterized fixture runs once and has no parameter, so GetParam must not be called
// here.
TEST_F(ManagementAnswerTest, NoAppIsReportedByTheEntryPoint) {
  auto result = run({"shortcut", "reset"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "Error: Cannot connect to Vantle app (is it running?)\n");
}

}  // namespace
}  // namespace management_test
}  // namespace vantle::e2e
