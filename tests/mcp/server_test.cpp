// Tests of the MCP connection: what each incoming line gets back, through the real serve loop on
// files standing in for standard input and output.
#include "mcp/server.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <optional>

#include "link/request_origin.hpp"
#include "mcp/server_state.hpp"
#include "platform/unique_fd.hpp"
#include "tests/mcp/fake_command_line.hpp"
#include "tests/mcp/memory_file.hpp"

namespace vantle::mcp {
namespace server_test {
namespace {

using platform::UniqueFd;
using testing::contentsOf;
using testing::FakeCommandLine;
using testing::memoryFile;

// What one run of the serve loop left behind, gathered after the loop has returned.
struct Exchange {
  std::vector<Json> replies;
  // The output before it is cut into lines, shown when a count of replies is wrong.
  std::string rawOutput;
  std::string log;
  // What serveLoop returned: 0 when the input simply ran out, 1 when the output could no longer be
  // written.
  int status;
};

// Runs the serve loop on the given descriptors, its log going to `log`, and puts back what the
// loop changes for the whole process, so that the tests after it see the process as it was.
int serveOn(int in, int out, int log) {
  // Read before the loop starts, because the loop sets the origin to "mcp" for the whole process.
  std::optional<std::string> origin = link::requestOrigin();
  // A second descriptor for the real standard error. It has to be made before descriptor 2 is
  // pointed at the log, or there would be nothing to go back to.
  int keptErr = ::dup(2);
  ::dup2(log, 2);
  // The loop reads and writes through these, so they must be set before it starts.
  useDescriptors(in, out);
  int status = serveLoop();
  ::dup2(keptErr, 2);
  ::close(keptErr);
  // Back to standard input and output, since the descriptors passed in belong to the caller and
  // are not kept open for later tests.
  useDescriptors(0, 1);
  link::setRequestOrigin(origin);
  ::signal(SIGPIPE, SIG_DFL);
  return status;
}

// Runs the serve loop over `input` and collects every output line and the log.
Exchange serve(const std::string& input) {
  // The whole input is in place before the loop starts and the end of the file ends the loop, so
  // no second thread is needed to feed it.
  UniqueFd in = memoryFile(input);
  UniqueFd out = memoryFile();
  // Kept apart from the output, so a log line that strays into the protocol stream is noticed.
  UniqueFd log = memoryFile();
  Exchange exchange;
  exchange.status = serveOn(in.get(), out.get(), log.get());
  exchange.rawOutput = contentsOf(out.get());
  exchange.log = contentsOf(log.get());
  size_t start = 0;
  // Cuts at each newline. For "a\nb\n" it takes one character at 0 and one at 2, and leaves start
  // at 4, the size of the text.
  for (size_t end; (end = exchange.rawOutput.find('\n', start)) != std::string::npos;
       start = end + 1) {
    // Parsing throws on a line that is not JSON, so every test that uses serve also checks that
    // the output holds nothing else.
    exchange.replies.push_back(Json::parse(exchange.rawOutput.substr(start, end - start)));
  }
  // If the last line has no newline, start stays at its beginning and falls short of the size.
  EXPECT_EQ(start, exchange.rawOutput.size()) << "output ends inside a line";
  return exchange;
}

// For input that must get exactly one reply; use serve when none or several are expected.
Json reply(const std::string& input) {
  Exchange exchange = serve(input);
  EXPECT_EQ(exchange.replies.size(), 1u) << exchange.rawOutput;
  // The check above does not stop the test, so an empty list must not be indexed. The null value
  // returned instead makes the caller's comparison fail.
  return exchange.replies.empty() ? Json() : exchange.replies[0];
}

// A ping is answered even without an id, with a null id, whereas an unknown method without an id
// gets no reply.
TEST(ServerTest, PingWithAndWithoutAnId) {
  EXPECT_EQ(reply(R"({"jsonrpc":"2.0","id":1,"method":"ping"})"
                  "\n"),
            Json::parse(R"({"jsonrpc":"2.0","result":{},"id":1})"));
  EXPECT_EQ(reply(R"({"jsonrpc":"2.0","method":"ping"})"
                  "\n"),
            Json::parse(R"({"jsonrpc":"2.0","result":{},"id":null})"));
}

TEST(ServerTest, IdsComeBackExactlyAsSent) {
  // 0 and null are here because a test for "no id" could mistake them for a missing one, and the
  // object and array because the id is returned whatever its type.
  for (const char* id : {"\"abc\"", "0", "-3", "1.5", "null", "{\"a\":[1]}", "[1,2]", "true"}) {
    Json answer = reply(std::string(R"({"method":"ping","id":)") + id + "}\n");
    EXPECT_EQ(answer["id"], Json::parse(id)) << id;
  }
}

TEST(ServerTest, UnknownMethodsAreErrorsOnlyForRequests) {
  EXPECT_EQ(reply(R"({"jsonrpc":"2.0","id":7,"method":"resources/list"})"
                  "\n"),
            Json::parse(R"({"jsonrpc":"2.0","id":7,
                            "error":{"code":-32601,"message":"method not found: resources/list"}})"));
  // The same unknown method without an id is a notification, which must not be answered even with
  // an error.
  Exchange exchange = serve(R"({"jsonrpc":"2.0","method":"resources/list"})"
                            "\n"
                            R"({"method":"exit"})"
                            "\n");
  EXPECT_TRUE(exchange.replies.empty());
  EXPECT_EQ(exchange.status, 0);
}

TEST(ServerTest, LinesThatAreNotOneObjectGetNothing) {
  // In turn: arrays and bare values, an object cut short, a batch, a byte that is not valid UTF-8,
  // brackets nested 300 deep, a line of over 10 MiB, and blank lines. The good ping at the end
  // finishes with a carriage return and a newline.
  Exchange exchange = serve(
      "[1,2]\n42\nplain words\n{\"method\":\"ping\",\"id\":1\n\"text\"\n"
      "[{\"method\":\"ping\",\"id\":2}]\n{\"method\":\"ping\",\"id\":\"\xFF\"}\n" +
      std::string(300, '[') + std::string(300, ']') + "\n" + std::string(10 * 1024 * 1024, ' ') +
      "x\n\n   \n"
      R"({"method":"ping","id":3})"
      "\r\n");
  // The single reply shows both that the bad lines were silent and that the loop could still read
  // the next message after each of them.
  ASSERT_EQ(exchange.replies.size(), 1u) << exchange.rawOutput;
  EXPECT_EQ(exchange.replies[0]["id"], 3);
  EXPECT_EQ(exchange.status, 0);
}

// The second ping ends at the end of the file and not at a newline, and must still be handled.
TEST(ServerTest, MessagesInOneReadAndALastLineWithoutNewline) {
  Exchange exchange = serve(R"({"method":"ping","id":1})"
                            "\n"
                            R"({"method":"ping","id":2})");
  ASSERT_EQ(exchange.replies.size(), 2u);
  EXPECT_EQ(exchange.replies[0]["id"], 1);
  EXPECT_EQ(exchange.replies[1]["id"], 2);
}

TEST(ServerTest, InitializeAdoptsTheClientsVersionAndModes) {
  Json answer = reply(R"({"id":1,"method":"initialize","params":{"protocolVersion":"1999-01-01",)"
                      R"("capabilities":{"elicitation":{"url":{}}},"clientInfo":{"name":"probe"}}})"
                      "\n");
  // The client's version is returned as sent, even one as unlikely as this.
  EXPECT_EQ(answer["result"]["protocolVersion"], "1999-01-01");
  EXPECT_EQ(answer["result"]["capabilities"], Json::parse(R"({"tools":{}})"));
  EXPECT_EQ(answer["result"]["serverInfo"],
            Json::parse(R"({"name":"vantle-mcp","version":"1.0.0"})"));
  std::string instructions = answer["result"]["instructions"];
  EXPECT_EQ(instructions.rfind("Vantle is a file search app.", 0), 0u);
  EXPECT_NE(instructions.find("\n\n- The index is split into scopes"), std::string::npos);
  EXPECT_NE(instructions.find("\xE2\x8C\xA5 and a letter"), std::string::npos);  // the ⌥ key
  // The reply's text must not end in a newline.
  EXPECT_NE(instructions.back(), '\n');
  // The session belongs to the process and outlives the loop, so what the client announced can be
  // read after serve returns.
  EXPECT_EQ(session().state.modes, std::set<std::string>{"url"});
  EXPECT_EQ(session().state.clientName, "probe");

  // A second initialize replaces what the first one stored. The capabilities are an array here,
  // which counts as offering no modes, and the missing version is filled in with the server's own.
  answer = reply(R"({"id":2,"method":"initialize","params":{"capabilities":[]}})"
                 "\n");
  EXPECT_EQ(answer["result"]["protocolVersion"], "2025-11-25");
  EXPECT_TRUE(session().state.modes.empty());
  EXPECT_EQ(session().state.clientName, "");
}

// An empty elicitation object means "form". Once it has members, only "form" and "url" count, so
// "other" alone gives no mode, as does a value that is not an object.
TEST(ServerTest, ElicitationModesFromCapabilities) {
  struct Case {
    const char* capabilities;
    std::set<std::string> modes;
  };
  // The list type is spelled out because nested braces alone give the compiler no type to deduce.
  for (const Case& c :
       std::initializer_list<Case>{{"{}", {}},
                                   {R"({"elicitation":{}})", {"form"}},
                                   {R"({"elicitation":{"url":{}}})", {"url"}},
                                   {R"({"elicitation":{"form":{},"url":{}}})", {"form", "url"}},
                                   {R"({"elicitation":{"other":{}}})", {}},
                                   {R"({"elicitation":true})", {}},
                                   {R"({"sampling":{}})", {}}}) {
    Json capabilities = Json::parse(c.capabilities);
    EXPECT_EQ(elicitationModes(&capabilities), c.modes) << c.capabilities;
  }
  // A null pointer stands for a client that sent no capabilities.
  EXPECT_TRUE(elicitationModes(nullptr).empty());
}

TEST(ServerTest, ToolsListShowsEveryToolInOrder) {
  Json answer = reply(R"({"id":1,"method":"tools/list"})"
                      "\n");
  const Json& tools = answer["result"]["tools"];
  ASSERT_TRUE(tools.is_array());
  EXPECT_EQ(tools.front()["name"], "vantle_start_server");
  EXPECT_EQ(tools[3]["name"], "vantle_search");
  EXPECT_EQ(tools.back()["name"], "vantle_shortcuts");
  for (const Json& tool : tools) {
    // Exactly three members, so a further field of the tool table that slipped into the reply
    // would fail here.
    EXPECT_EQ(tool.size(), 3u) << tool["name"];
    EXPECT_EQ(tool["inputSchema"]["type"], "object") << tool["name"];
  }
}

// Takes the params as JSON text and gives back only the result. A protocol error has no result, so
// it comes back as null and matches no expected value.
Json call(const std::string& params) {
  return reply(R"({"id":9,"method":"tools/call","params":)" + params + "}\n")["result"];
}

// The form of a failed tool call: an ordinary result marked isError, not a JSON-RPC error.
Json errorText(const std::string& text) {
  return {{"content", Json::array({{{"type", "text"}, {"text", text}}})}, {"isError", true}};
}

TEST(ServerTest, ToolsCallChecksTheToolAndItsRequiredArgumentsFirst) {
  FakeCommandLine command;
  // A missing name is treated like an unknown one and leaves the end of the message empty.
  EXPECT_EQ(call(R"({"name":"vantle_nothing"})"), errorText("unknown tool: vantle_nothing"));
  EXPECT_EQ(call(R"({})"), errorText("unknown tool: "));
  EXPECT_EQ(call(R"({"name":"vantle_search","arguments":{"query":""}})"),
            errorText("vantle_search needs query"));
  EXPECT_EQ(call(R"({"name":"vantle_search","arguments":{"query":null}})"),
            errorText("vantle_search needs query"));
  // Arguments that are not an object count as none at all, so both required names are listed; in
  // the next call only paths is empty and only paths is named.
  EXPECT_EQ(call(R"({"name":"vantle_index_paths","arguments":"not an object"})"),
            errorText("vantle_index_paths needs action, paths"));
  EXPECT_EQ(call(R"({"name":"vantle_index_paths","arguments":{"action":"add","paths":[]}})"),
            errorText("vantle_index_paths needs paths"));
  EXPECT_TRUE(command.lines.empty());
  // Present however false or empty it is, except for the empty text and the empty array.
  command.out = "{}";
  call(R"({"name":"vantle_search","arguments":{"query":false}})");
  call(R"({"name":"vantle_search","arguments":{"query":{}}})");
  // Both calls got past the check and ran a command.
  EXPECT_EQ(command.lines.size(), 2u);
}

TEST(ServerTest, ToolsCallShapesResults) {
  FakeCommandLine command;
  command.out = R"({"z":1,"a":{"path":"/x/y","gone":null}})";
  Json result = call(R"({"name":"vantle_search","arguments":{"query":"q"}})");
  // JSON output is printed afresh: keys sorted, two spaces of indent, and members that are null
  // left out, so "gone" disappears.
  EXPECT_EQ(result, Json::parse(R"({"content":[{"type":"text",
      "text":"{\n  \"a\": {\n    \"path\": \"/x/y\"\n  },\n  \"z\": 1\n}"}]})"));
  // Success is shown by leaving isError out, not by setting it to false.
  EXPECT_FALSE(result.contains("isError"));

  command.out = "";
  command.err = "error: refused\n";
  // A status of 1 makes the call fail. Its message is the error text without the leading "error: "
  // and the newline, so "error: refused\n" becomes "refused".
  command.outcome = {1, "", ""};
  EXPECT_EQ(call(R"({"name":"vantle_index_status"})"), errorText("refused"));
}

TEST(ServerTest, AFaultInsideAToolBecomesAToolError) {
  // Throws a plain runtime_error and not a VantleMCPError, which is why the reply starts with
  // "tool error: ".
  setCommandLineRunner([](std::vector<std::string>) -> commands::CommandOutcome {
    throw std::runtime_error("something broke");
  });
  EXPECT_EQ(call(R"({"name":"vantle_index_status"})"), errorText("tool error: something broke"));
  // Takes the runner out again, since it is set for the whole process and would throw in later
  // tests too.
  setCommandLineRunner(nullptr);
}

TEST(ServerTest, TheCommandsOutputNeverReachesTheProtocolStream) {
  FakeCommandLine command;
  // Two MiB that are not JSON: the text must come back whole and unchanged, inside the reply.
  command.out = std::string(2 * 1024 * 1024, 'x');
  command.err = "diagnostic line\n";
  Exchange exchange = serve(R"({"id":1,"method":"tools/call","params":{"name":"vantle_recents"}})"
                            "\n"
                            R"({"id":2,"method":"ping"})"
                            "\n");
  ASSERT_EQ(exchange.replies.size(), 2u);
  EXPECT_EQ(exchange.replies[0]["result"]["content"][0]["text"], command.out);
  // The ping after it shows that the large reply did not upset the stream.
  EXPECT_EQ(exchange.replies[1]["id"], 2);
  EXPECT_NE(exchange.log.find("diagnostic line\n"), std::string::npos);
}

TEST(ServerTest, ToolsSendTheirRequestsAsMcp) {
  std::optional<std::string> origin;
  setCommandLineRunner([&](std::vector<std::string>) -> commands::CommandOutcome {
    // Read while the command runs, because serveOn puts the old origin back before serve returns.
    origin = link::requestOrigin();
    return {};
  });
  serve(R"({"id":1,"method":"tools/call","params":{"name":"vantle_recents"}})"
        "\n");
  setCommandLineRunner(nullptr);
  EXPECT_EQ(origin, "mcp");
}

TEST(ServerTest, UnmatchedResponsesAreLoggedAndDropped) {
  // None of these has a method, so each is taken as a response, and no question is waiting for it.
  Exchange exchange = serve(R"({"id":"vantle-elicit-9","result":{}})"
                            "\n"
                            R"({"id":4,"error":{"code":1}})"
                            "\n"
                            R"({"result":{}})"
                            "\n");
  EXPECT_TRUE(exchange.replies.empty());
  EXPECT_NE(
      exchange.log.find("[vantle-mcp] ignoring late or unmatched response \"vantle-elicit-9\"\n"),
      std::string::npos);
  // Ids are logged as JSON, so a number has no quotes; a missing id is logged as nil.
  EXPECT_NE(exchange.log.find("ignoring late or unmatched response 4\n"), std::string::npos);
  EXPECT_NE(exchange.log.find("ignoring late or unmatched response nil\n"), std::string::npos);
}

TEST(ServerTest, AnswersToPendingQuestionsAreFiledAndCancellationEndsThem) {
  Session& state = session();
  // An entry without a value is a question still waiting for its answer.
  state.pendingElicitations = {{"vantle-elicit-1", std::nullopt},
                               {"vantle-elicit-2", std::nullopt}};
  // Links each question to the tool call that asked it. The call's id is kept as text, so the
  // number 5 in the cancellation below has to match "5".
  state.elicitationOrigins = {{"vantle-elicit-1", "5"}, {"vantle-elicit-2", "call-b"}};
  Exchange exchange =
      serve(R"({"id":"vantle-elicit-2","result":{"action":"accept"}})"
            "\n"
            R"({"method":"notifications/cancelled","params":{"requestId":5}})"
            "\n"
            R"({"method":"notifications/cancelled","params":{"requestId":"call-b"}})"
            "\n");
  EXPECT_TRUE(exchange.replies.empty());
  // A cancelled call leaves its open question with an answer made up by the server, in the same
  // form as a client's own, with the action "cancel".
  EXPECT_EQ(state.pendingElicitations["vantle-elicit-1"],
            Json::parse(R"({"id":"vantle-elicit-1","result":{"action":"cancel"}})"));
  // Answered before the cancellation came: the answer stands.
  EXPECT_EQ(state.pendingElicitations["vantle-elicit-2"],
            Json::parse(R"({"id":"vantle-elicit-2","result":{"action":"accept"}})"));
  // The session is shared by the whole process, so the made-up questions must not stay for later
  // tests.
  state.pendingElicitations.clear();
  state.elicitationOrigins.clear();
}

TEST(ServerTest, StopsWithStatusOneWhenTheOutputIsGone) {
  // Two pings, though the first reply already has nowhere to go: the loop must stop instead of
  // carrying on through its input.
  UniqueFd in = memoryFile(R"({"id":1,"method":"ping"})"
                           "\n"
                           R"({"id":2,"method":"ping"})"
                           "\n");
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  ::close(ends[0]);  // nobody reads the output any more
  UniqueFd out(ends[1]);
  UniqueFd log = memoryFile();
  // Calls serveOn directly, since serve would supply an output file that can be written. Writing
  // to a pipe without a reader raises SIGPIPE, which by default would end the test process, so
  // getting a status back shows the signal was dealt with.
  int status = serveOn(in.get(), out.get(), log.get());
  EXPECT_EQ(status, 1);
  EXPECT_NE(contentsOf(log.get()).find("[vantle-mcp] standard output is closed"),
            std::string::npos);
}

}  // namespace
}  // namespace server_test
}  // namespace vantle::mcp
