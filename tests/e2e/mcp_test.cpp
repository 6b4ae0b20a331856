// End-to-end tests of `vantle mcp serve`: the real program over its standard input and output,
// with the test double for the app. The official SDK client drives it in tests/mcp_client; these
// cover what a client library will not send: broken lines, huge lines, input that ends early.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "tests/e2e/mcp_session.hpp"
#include "tests/e2e/vantle_run.hpp"

namespace vantle::e2e {
namespace mcp_test {
namespace {

using nlohmann::json;

// Drives `vantle mcp serve` with a whole session of input at once and checks the lines it writes
// back. call() builds request lines, serve() runs the server to its end and returns the replies in
// the order written, and resultText() takes out a tool's text, which for these successful calls is
// itself JSON. Tests that need an answer from the app start the double before serve(); others
// leave it out on purpose.
class McpTest : public VantleTest {
 protected:
  // Runs the server over `input` and parses every line it wrote.
  std::vector<json> serve(const std::string& input, double timeout = 60) {
    McpSession session = serveMcp(sandbox, input, timeout);
    // Kept in the fixture for the test to check afterwards; another serve() call overwrites both.
    status = session.status;
    err = session.err;
    return session.lines;
  }

  static std::string call(int id, const std::string& tool, const json& arguments) {
    return mcpToolCall(id, tool, arguments);
  }

  static std::string resultText(const json& reply) { return mcpResultText(reply); }

  // Stays -1 until serve() has run, so a check for 0 cannot pass by accident.
  int status = -1;
  std::string err;
};

TEST_F(McpTest, ASessionSearchesThroughTheApp) {
  startApp(Reply::json(
      R"({"status":"2 results","results":[{"path":"/home/a/-x.txt","isDir":false,)"
      R"("score":15,"quality":3},{"path":"/home/a/-x","isDir":true,"score":9,"quality":2}]})"));
  // Three lines go in but two replies come out, because a notification has no id and is not
  // answered.
  auto replies = serve(
      R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18"}})"
      "\n"
      R"({"jsonrpc":"2.0","method":"notifications/initialized"})"
      "\n" +
      call(2, "vantle_search", {{"query", "-x"}, {"count", 2}}));
  // An assertion and not an expectation, since the lines below index into the replies.
  ASSERT_EQ(replies.size(), 2u);
  EXPECT_EQ(replies[0]["result"]["protocolVersion"], "2025-06-18");
  EXPECT_EQ(replies[1]["id"], 2);
  EXPECT_FALSE(replies[1]["result"].contains("isError")) << replies[1];
  json found = json::parse(resultText(replies[1]));
  EXPECT_EQ(found["results"][0]["path"], "/home/a/-x.txt");
  EXPECT_EQ(status, 0);
  // The log goes to standard error; standard output carries protocol lines alone, which serveMcp
  // checks.
  EXPECT_NE(err.find("[vantle-mcp] starting\n"), std::string::npos);

  json request = onlyRequest();
  EXPECT_EQ(request["command"], "search");
  // The query starts with a dash and must still arrive as a query, not be taken for an option.
  EXPECT_EQ(request["query"], "-x");
  EXPECT_EQ(request["maxResults"], 2);
  EXPECT_EQ(request["origin"], "mcp");
}

TEST_F(McpTest, BadLinesGetNothingAndTheServerKeepsServing) {
  // Four bad lines: plain text, an array, an object without its closing brace, and a bare string.
  std::string input = "not json\n[1,2]\n{\"id\":1,\"method\":\"ping\"\n\"a\"\n";
  input += "{\"id\":2,\"method\":\"ping\",\"x\":\"\xC3\x28\"}\n";  // not UTF-8
  // Ten megabytes that also lack the closing brace, so the line is still not a message once it has
  // been read in full.
  input += "{\"id\":3,\"method\":\"ping\",\"pad\":\"" + std::string(10 * 1024 * 1024, 'p') + "\"\n";
  // Deep nesting that never closes, which must not exhaust the parser's stack.
  input += std::string(100000, '[') + "\n";
  // This is valid JSON with an id, so it gets a reply: params of the wrong type leave the tool
  // name empty.
  input += R"({"id":4,"method":"tools/call","params":"wrong type"})"
           "\n";
  input += R"({"id":{"odd":true},"method":"ping"})"
           "\n";
  auto replies = serve(input);
  // Nine lines went in and only the last two are answered. The id that is an object comes back
  // unchanged.
  ASSERT_EQ(replies.size(), 2u);
  EXPECT_EQ(replies[0]["id"], 4);
  EXPECT_EQ(resultText(replies[0]), "unknown tool: ");
  EXPECT_EQ(replies[1]["id"], json({{"odd", true}}));
  EXPECT_EQ(status, 0);
}

TEST_F(McpTest, AHugeLineThatIsAMessageIsAnswered) {
  // The input has no newline at its end, so the server must also accept a last line closed by the
  // end of input.
  auto replies = serve(R"({"id":1,"method":"ping","params":{"pad":")" +
                       std::string(10 * 1024 * 1024, 'p') + "\"}}");
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0]["id"], 1);
  EXPECT_EQ(status, 0);
}

TEST_F(McpTest, MegabytesOfCommandOutputComeBackWhole) {
  json results = json::array();
  for (int i = 0; i < 20000; ++i) {
    results.push_back({{"path", "/data/folder/file-number-" + std::to_string(i) + ".txt"},
                       {"isDir", false}, {"score", i}, {"quality", 1}});
  }
  startApp(Reply::json(json{{"status", "many"}, {"results", results}}.dump()));
  auto replies = serve(call(1, "vantle_search", {{"query", "file"}, {"count", 20000}}));
  ASSERT_EQ(replies.size(), 1u);
  json found = json::parse(resultText(replies[0]));
  // The count and the last path together show that nothing was cut from the reply, which is over a
  // megabyte long.
  EXPECT_EQ(found["results"].size(), 20000u);
  EXPECT_EQ(found["results"][19999]["path"], "/data/folder/file-number-19999.txt");
}

TEST_F(McpTest, InputThatEndsDuringACallStillGetsTheReply) {
  // The app answers after a second, when the input has long ended, so the server has to finish the
  // call before it exits.
  startApp(Reply::json(R"({"status":"report","state":"idle","scopes":[]})").after(1.0));
  auto replies = serve(call(1, "vantle_index_status", json::object()));
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(json::parse(resultText(replies[0]))["state"], "idle") << resultText(replies[0]);
  EXPECT_EQ(status, 0);
}

TEST_F(McpTest, AnUnreachableAppIsAToolErrorWithAdvice) {
  // No app is started. The ping behind the failing call shows that the session goes on after a
  // tool error.
  auto replies = serve(call(1, "vantle_recents", json::object()) +
                       R"({"jsonrpc":"2.0","id":2,"method":"ping"})"
                       "\n");
  ASSERT_EQ(replies.size(), 2u);
  EXPECT_EQ(replies[0]["result"]["isError"], true);
  EXPECT_EQ(resultText(replies[0]),
            "Cannot connect to Vantle app (is it running?) Ask the user to open Vantle, or call "
            "vantle_start_server, which opens it.");
  EXPECT_EQ(replies[1]["result"], json::object());
}

TEST_F(McpTest, ACommandThatFailsToParseGivesTheParsersMessage) {
  startApp();
  // 30.0 is written out as "30.0", not "30", and the command's parser rejects that as a count.
  auto replies = serve(call(1, "vantle_search", {{"query", "q"}, {"count", 30.0}}));
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0]["result"]["isError"], true);
  EXPECT_NE(resultText(replies[0]).find("30.0"), std::string::npos) << resultText(replies[0]);
  // The app was running, so the empty list shows that the call stopped before any request was
  // sent.
  EXPECT_TRUE(app->requests().empty());
}

}  // namespace
}  // namespace mcp_test
}  // namespace vantle::e2e
