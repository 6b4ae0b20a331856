// Tests of the questions put to the user: both ways of asking, every way a question ends, the
// time-out setting, and the include question built on them.
#include "mcp/elicitation.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "mcp/include_question.hpp"
#include "mcp/request_state.hpp"
#include "mcp/server.hpp"
#include "mcp/server_state.hpp"
#include "tests/mcp/fake_command_line.hpp"
#include "tests/mcp/memory_file.hpp"
#include "tests/support/scoped_environment.hpp"

namespace vantle::mcp {
namespace elicitation_test {
namespace {

using platform::UniqueFd;
using testing::contentsOf;
using testing::FakeCommandLine;
using testing::memoryFile;
using testing::ScopedEnvironment;

// The default reply to the explain command. The second option has no "changes" on purpose: the
// listing must cope with that and show empty parentheses.
const char* const kTwoOptions = R"({"paths": [{"path": "/home/u/build", "options": [
    {"index": 1, "title": "Remove the rule", "summary": "12 files", "changes": ["a", "b"]},
    {"index": 2, "title": "Add an exception", "summary": "3 files"}]}]})";

// What the tool returns for kTwoOptions when the choice is left to the agent. The changes are
// joined with "; ", so ["a", "b"] reads "(a; b)". The path is written in full here, while the
// question to the user names just its last part.
const char* const kListing =
    "/home/u/build can be brought back into the index in more than one way, and they reach very "
    "different numbers of files:\n"
    "  1. Remove the rule: 12 files (a; b)\n"
    "  2. Add an exception: 3 files ()\n"
    "Ask the user which they want, then call vantle_ignore again with action include and that "
    "option.";

// A tool call in progress, as the server sets it up around a handler, with the connection on
// files: `input` is what the client sends while the question waits.
class ElicitationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The first word tells the gate check ("mcp") from the look-up. The members are read when a
    // command runs, so a test can change `gate` or `explained` after SetUp.
    command.respond = [this](const std::vector<std::string>& words) {
      if (words[0] == "mcp")
        return std::string(R"({"ok": true, "mcp": {"enabled": )") + gate + "}}";
      return explained;
    };
    state.state.protocolVersion = kDefaultProtocolVersion;
    state.state.modes = {"form"};
    state.callDepth = 1;
    // The id 7 is the one a client has to name to cancel this call.
    state.currentCall = Call{Json(7), "vantle_ignore", kArgs, {{"arguments", kArgs}}};
    // dup2 closes what descriptor 2 referred to, so a duplicate is kept for TearDown to put back.
    keptErr = ::dup(2);
    ::dup2(log.get(), 2);
  }
  void TearDown() override {
    ::dup2(keptErr, 2);
    ::close(keptErr);
    // The session must stop using the fixture's files before they are closed along with its
    // members.
    useDescriptors(0, 1);
    state.callDepth = 0;
    state.currentCall = Call{};
    state.state = ServerState{};
    // However a question ended, it must leave no entry behind. A test whose question is cut off by
    // an exception has to clear both itself.
    EXPECT_TRUE(state.pendingElicitations.empty());
    EXPECT_TRUE(state.elicitationOrigins.empty());
  }

  // Runs the include question with the client's lines waiting on the input.
  std::variant<int, ToolOutput> ask(const std::string& input) {
    in = memoryFile(input);
    // The input is a new file for each call but the output stays the same, so sent() returns the
    // lines of all the questions a test has asked so far.
    useDescriptors(in.get(), out.get());
    return includeQuestion("/home/u/build");
  }

  // Reads the messages written to the client, one JSON value for each line. Text after the last
  // newline is left out, and a line that is not JSON throws and so fails the test.
  std::vector<Json> sent() {
    std::vector<Json> lines;
    std::string text = contentsOf(out.get());
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
      lines.push_back(Json::parse(text.substr(start, end - start)));
    }
    return lines;
  }

  // The id the next question will have: with the counter at 4 it is "vantle-elicit-5". Take it
  // before asking, since the question moves the counter on, and do not write a fixed id, since
  // TearDown does not reset the counter.
  std::string nextId() const { return "vantle-elicit-" + std::to_string(state.elicitCounter + 1); }

  // `result` is put in as raw JSON, so a test can also send a result that lacks members.
  static std::string answer(const std::string& id, const std::string& result) {
    return R"({"jsonrpc":"2.0","id":")" + id + R"(","result":)" + result + "}\n";
  }

  // A request token is made for these exact arguments, so the retry test signs the same value that
  // the current call holds.
  const Json kArgs = Json::parse(R"({"action": "include", "paths": ["/home/u/build"]})");
  Session& state = session();
  FakeCommandLine command;
  std::string explained = kTwoOptions;
  // Raw JSON text placed after "enabled", so this is the boolean true and not a string.
  std::string gate = "true";
  UniqueFd in;
  UniqueFd out = memoryFile();
  UniqueFd log = memoryFile();
  int keptErr = -1;
};

// The ping stands before the answer in the input, so it has to be served while the question is
// still open. The chosen option comes as the text " 2 " and is read as 2 despite its spaces.
TEST_F(ElicitationTest, AcceptedAnswerGivesTheOptionAndOtherMessagesAreServedMeanwhile) {
  std::string id = nextId();
  auto result = ask(R"({"jsonrpc":"2.0","id":"p","method":"ping"})"
                    "\n" +
                    answer(id, R"({"action":"accept","content":{"option":" 2 "}})"));
  ASSERT_TRUE(std::holds_alternative<int>(result));
  EXPECT_EQ(std::get<int>(result), 2);
  std::vector<Json> lines = sent();
  // The order matters: the question goes out first, then the reply to the ping that was read while
  // waiting.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0]["method"], "elicitation/create");
  EXPECT_EQ(lines[0]["id"], id);
  EXPECT_EQ(lines[0]["params"]["mode"], "form");
  EXPECT_EQ(lines[0]["params"]["message"],
            "How should Vantle bring \u201Cbuild\u201D back into the index?");
  EXPECT_EQ(lines[0]["params"]["requestedSchema"], Json::parse(R"({"type": "object",
      "properties": {"option": {"type": "string", "title": "Index it by", "default": "0",
        "oneOf": [{"const": "1", "title": "Remove the rule"},
                  {"const": "2", "title": "Add an exception"}]}},
      "required": ["option"]})"));
  EXPECT_EQ(lines[1], Json::parse(R"({"jsonrpc":"2.0","id":"p","result":{}})"));
  // Explain, then the gate, before the user was asked.
  ASSERT_EQ(command.lines.size(), 2u);
  EXPECT_EQ(command.lines[0],
            (std::vector<std::string>{"explain", "--json", "--", "/home/u/build"}));
  EXPECT_EQ(command.lines[1], (std::vector<std::string>{"mcp", "status", "--json"}));
}

// A decline has its own lead. A cancel and a result without an action share another, even when
// that result carries an option. An error response gives the bare listing.
TEST_F(ElicitationTest, EveryOtherEndingGivesTheListingWithItsLead) {
  struct Case {
    std::string result;  // the client's result member, or "" for an error response
    std::string text;
  };
  for (const Case& c : std::vector<Case>{
           {R"({"action":"decline"})",
            std::string("The user declined to answer, so ask them directly instead.\n") + kListing},
           {R"({"action":"cancel"})",
            std::string("The question was not answered. Some clients cannot show one at all, a "
                        "non-interactive session for instance, so ask the user directly "
                        "instead.\n") +
                kListing},
           {R"({"content":{"option":"1"}})",
            std::string("The question was not answered. Some clients cannot show one at all, a "
                        "non-interactive session for instance, so ask the user directly "
                        "instead.\n") +
                kListing},
           {"", kListing}}) {
    std::string id = nextId();
    // An empty `result` in the table stands for an error response, which has no result member.
    std::string line = c.result.empty() ? R"({"id":")" + id +
                                              R"(","error":{"code":-1,"message":"no"}})"
                                              "\n"
                                        : answer(id, c.result);
    auto result = ask(line);
    ASSERT_TRUE(std::holds_alternative<ToolOutput>(result)) << c.result;
    EXPECT_EQ(std::get<ToolOutput>(result).textValue(), c.text) << c.result;
  }
  // The client's error is not shown to the agent but goes to standard error, which SetUp pointed
  // at `log`.
  EXPECT_NE(contentsOf(log.get()).find("[vantle-mcp] elicitation error: {\"code\":-1"),
            std::string::npos);
}

// The client cancels request 7, the tool call itself, not the question's own id. The question then
// ends as if it had not been answered.
TEST_F(ElicitationTest, CancellingTheToolCallEndsTheQuestion) {
  auto result = ask(R"({"method":"notifications/cancelled","params":{"requestId":7}})"
                    "\n");
  ASSERT_TRUE(std::holds_alternative<ToolOutput>(result));
  // Searching backwards from position 0 can match just at the start, so 0 means that the text
  // begins with this sentence.
  EXPECT_EQ(std::get<ToolOutput>(result).textValue().rfind("The question was not answered.", 0),
            0u);
}

TEST_F(ElicitationTest, NoAnswerInTimeCancelsTheQuestion) {
  ScopedEnvironment timeout("VANTLE_MCP_ELICIT_TIMEOUT", "1.5");
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  UniqueFd readEnd(ends[0]), writeEnd(ends[1]);  // kept open: input never ends, nothing comes
  // ask() cannot be used here: its memory file ends at once, and that counts as the end of input,
  // not as silence.
  useDescriptors(readEnd.get(), out.get());
  std::string id = nextId();
  auto result = includeQuestion("/home/u/build");
  ASSERT_TRUE(std::holds_alternative<ToolOutput>(result));
  std::vector<Json> lines = sent();
  ASSERT_EQ(lines.size(), 2u);
  // The limit of 1.5 seconds is given as "1s", cut to whole seconds and not rounded up.
  EXPECT_EQ(lines[1], Json::parse(R"({"jsonrpc":"2.0","method":"notifications/cancelled",
      "params":{"requestId":")" + id +
                                  R"(","reason":"no answer within 1s"}})"));
}

TEST_F(ElicitationTest, InputEndingWhileWaitingEndsTheServer) {
  EXPECT_THROW(ask(""), InputEndedWhileWaiting);
  // The exception leaves the open question registered, so it is cleared by hand for the checks in
  // TearDown to hold.
  state.pendingElicitations.clear();
  state.elicitationOrigins.clear();
}

// The empty input is part of the check: a question that waited on it would throw
// InputEndedWhileWaiting, as the test above shows.
TEST_F(ElicitationTest, NoQuestionWhenItCannotBeAskedOrThereIsNothingToChoose) {
  state.callDepth = 2;  // a call made while another waits for its answer
  auto nested = ask("");
  EXPECT_EQ(std::get<ToolOutput>(nested).textValue(), kListing);
  state.callDepth = 1;
  state.state.modes = {"url"};
  EXPECT_EQ(std::get<ToolOutput>(ask("")).textValue(), kListing);
  state.state.modes = {"form"};
  // With a single option there is nothing to choose, so its index is returned at once.
  explained = R"({"paths": [{"options": [{"index": 0, "title": "Only way"}]}]})";
  command.lines.clear();
  EXPECT_EQ(std::get<int>(ask("")), 0);
  EXPECT_EQ(command.lines.size(), 1u);  // no gate check, no question
  // A look-up reply that cannot be read gives 0 as well, without an error.
  explained = "not json";
  EXPECT_EQ(std::get<int>(ask("")), 0);
  EXPECT_TRUE(sent().empty());
}

// The switch counts as on just for the boolean true: false, the text "true" and a missing member
// all read as closed. A reply that is not JSON or has no "mcp" object gets the other refusal. Both
// come as errors, before a line is sent.
TEST_F(ElicitationTest, AClosedOrUnreadableGateRefusesBeforeAsking) {
  const std::string closed =
      "Vantle is not accepting changes from agents. Ask the user to allow it in Vantle "
      "Settings, MCP. Or call vantle_start_server, which puts that question on screen for them.";
  const std::string unreadable =
      "Vantle's agent switch could not be read, so it is not accepting changes from agents. "
      "vantle_status shows what is wrong. Or call vantle_start_server, which puts that question "
      "on screen for them.";
  struct Case {
    std::string gateReply;  // what `mcp status --json` prints
    std::string refusal;
  };
  for (const Case& c : std::vector<Case>{
           {R"({"ok": true, "mcp": {"enabled": false}})", closed},
           {R"({"ok": true, "mcp": {"enabled": "true"}})", closed},
           {R"({"ok": true, "mcp": {}})", closed},
           {"not json", unreadable},
           {R"({"ok": true})", unreadable},
           {R"(["enabled", true])", unreadable},
       }) {
    SCOPED_TRACE(c.gateReply);
    // Replaces the reply set in SetUp, because `gate` can fill in just the value of "enabled" and
    // these cases need whole replies of other shapes.
    command.respond = [&](const std::vector<std::string>& words) {
      return words[0] == "mcp" ? c.gateReply : explained;
    };
    try {
      ask("");
      ADD_FAILURE() << "asked";
    } catch (const VantleMCPError& error) {
      EXPECT_EQ(error.message(), c.refusal);
    }
    EXPECT_TRUE(sent().empty());
  }
}

// With this protocol version the question is not written to the connection. It leaves the handler
// as a NeedInput exception, and the client calls the tool again with the answer and a token in the
// parameters.
TEST_F(ElicitationTest, NewerClientsGetTheQuestionBackAndRetryWithTheToken) {
  state.state.protocolVersion = "2026-07-28";
  // Support is declared in the request itself, and an empty "elicitation" object is enough to
  // count as support for forms.
  Json withForms = {
      {"arguments", kArgs},
      {"_meta",
       {{"io.modelcontextprotocol/clientCapabilities", {{"elicitation", Json::object()}}}}}};
  state.currentCall.params = withForms;
  try {
    ask("");
    ADD_FAILURE() << "no question";
  } catch (const NeedInput& question) {
    EXPECT_EQ(question.key, "include_option");
    EXPECT_EQ(question.message, "How should Vantle bring \u201Cbuild\u201D back into the index?");
  }
  EXPECT_TRUE(sent().empty());

  Json retry = withForms;
  // The answer is filed under the key the question carried. The option is a number here, where the
  // form's answer was a text; both are read.
  retry["inputResponses"] = {
      {"include_option", {{"action", "accept"}, {"content", {{"option", 1}}}}}};
  // The token covers the tool's name and its arguments, so it holds just for a retry of the same
  // call.
  retry["requestState"] = makeRequestState("vantle_ignore", kArgs);
  state.currentCall.params = retry;
  EXPECT_EQ(std::get<int>(ask("")), 1);

  // Signed for other arguments: the answer is dropped.
  retry["requestState"] = makeRequestState("vantle_ignore", Json::parse(R"({"action":"x"})"));
  state.currentCall.params = retry;
  try {
    ask("");
    ADD_FAILURE() << "answer trusted";
  } catch (const VantleMCPError& error) {
    EXPECT_EQ(error.message(),
              "requestState did not check out, so the answers were dropped. Call the tool again.");
  }

  // Without form support declared in the request: no question.
  state.currentCall.params = {{"arguments", kArgs}};
  // The session's modes still contain "form" from SetUp, so this shows that the request alone
  // decides here.
  EXPECT_EQ(std::get<ToolOutput>(ask("")).textValue(), kListing);
}

// Despite the test's name, fractions and exponents are read too: "0.5" and "1e3" count. The whole
// text has to be a number, so a space or a unit at either end gives the default of 120 seconds, as
// does "nan". A negative value is passed on as it is.
TEST(ElicitTimeoutTest, OnlyAWholeNumberIsRead) {
  struct Case {
    const char* value;
    double seconds;
  };
  for (const Case& c : std::initializer_list<Case>{{nullptr, 120},
                                                   {"5", 5},
                                                   {"0.5", 0.5},
                                                   {"1e3", 1000},
                                                   {"-1", -1},
                                                   {"ten", 120},
                                                   {" 30", 120},
                                                   {"30 ", 120},
                                                   {"30s", 120},
                                                   {"", 120},
                                                   {"nan", 120}}) {
    ScopedEnvironment variable("VANTLE_MCP_ELICIT_TIMEOUT", c.value);
    EXPECT_EQ(elicitTimeoutSeconds(), c.seconds) << (c.value ? c.value : "(unset)");
  }
  ScopedEnvironment endless("VANTLE_MCP_ELICIT_TIMEOUT", "inf");
  // Unlike "nan", "inf" is accepted.
  EXPECT_TRUE(std::isinf(elicitTimeoutSeconds()));
}

}  // namespace
}  // namespace elicitation_test
}  // namespace vantle::mcp
