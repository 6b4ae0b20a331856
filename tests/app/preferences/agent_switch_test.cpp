// The agent switch behind the vantle://mcp/ URLs: asking at the desktop, and the preference.
#include "app/preferences/agent_switch.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "tests/support/sandbox.hpp"
#include "tests/support/scoped_environment.hpp"

namespace vantle::app {
namespace agent_switch_test {
namespace {

using nlohmann::json;
using vantle::testing::ScopedEnvironment;

TEST(AgentSwitchURL, OnlyTheTwoURLsAreOpened) {
  EXPECT_EQ(parseSwitchURL("vantle://mcp/start"), SwitchAction::start);
  EXPECT_EQ(parseSwitchURL("vantle://mcp/stop"), SwitchAction::stop);
  // The match is exact: a trailing slash, a query or another letter case is enough to be turned
  // down.
  for (const char* url : {"vantle://mcp/start/", "vantle://mcp/", "VANTLE://mcp/start",
                          "vantle://mcp/start?yes=1", "file:///etc/passwd", ""}) {
    EXPECT_EQ(parseSwitchURL(url), std::nullopt) << url;
  }
}

TEST(AskAtDesktop, UsesTheFirstDialogThatIsThereAndTakesOnlyZeroForYes) {
  // Without a display the question would not be put at all, whatever dialogs are listed.
  ScopedEnvironment display("DISPLAY", ":0");
  // The first program does not exist, so the choice must fall to /bin/sh. It only has to exist:
  // the lambda below stands in for running it.
  const std::vector<std::vector<std::string>> dialogs = {{"/nonexistent/zenity", "ask"},
                                                         {"/bin/sh", "ask"}};
  struct Case {
    std::optional<int> status;
    std::optional<bool> answer;
  };
  // Only status 0 is a yes. Other statuses, such as 137 from a shell whose child was killed, are a
  // no, while no status at all means that nobody answered.
  for (const Case& row : std::vector<Case>{
           {0, true}, {1, false}, {5, false}, {137, false}, {std::nullopt, std::nullopt}}) {
    std::vector<std::string> ran;
    auto answer = askAtDesktop(dialogs, [&](const std::vector<std::string>& argv) {
      ran.push_back(argv[0]);
      return row.status;
    });
    EXPECT_EQ(answer, row.answer) << row.status.value_or(-1);
    // One run per question: a no or a missing status does not make it ask a second time.
    EXPECT_EQ(ran, std::vector<std::string>{"/bin/sh"});
  }
}

TEST(AskAtDesktop, WithoutADisplayNobodyIsAsked) {
  ScopedEnvironment x11("DISPLAY", nullptr);
  // A variable that is set but empty counts as no display.
  ScopedEnvironment wayland("WAYLAND_DISPLAY", "");
  bool ran = false;
  EXPECT_EQ(askAtDesktop({{"/bin/sh"}},
                         [&](const std::vector<std::string>&) {
                           ran = true;
                           // The runner would say yes, so an empty answer can only come from not
                           // running it.
                           return std::optional<int>(0);
                         }),
            std::nullopt);
  EXPECT_FALSE(ran);
}

// Calls go through the real handler with a scripted answer in place of the dialog. The questions,
// card count and messages add up over the calls of one test and start afresh in the next.
class AgentSwitchTest : public ::testing::Test {
 protected:
  vantle::testing::Sandbox sandbox;
  std::string file = sandbox.configHome + "/preferences.json";
  std::vector<std::string> asked;
  int cardsWritten = 0;
  std::ostringstream err;

  // The temporary stream closes at the end of the statement, so the text is on disk before the
  // handler reads it.
  void write(const std::string& text) { std::ofstream(file) << text; }
  std::string contents() const {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // Returns the exit status. An empty answer plays the case where nobody could be asked, which is
  // not the same as false.
  int open(const std::string& url, std::optional<bool> answer) {
    SwitchContext context;
    context.preferencesFile = file;
    context.ask = [this, answer](const std::string& question) {
      asked.push_back(question);
      return answer;
    };
    context.refreshCard = [this] { ++cardsWritten; };
    return handleSwitchURL(url, context, err);
  }
};

TEST_F(AgentSwitchTest, StartSetsThePreferenceOnlyWhenThePersonAllowsIt) {
  write(R"({"scopes": ["/srv"]})");
  EXPECT_EQ(open("vantle://mcp/start", false), 1);
  EXPECT_EQ(err.str(), "vantle-app: agent changes were not allowed; nothing changed\n");
  // Compared as raw text, so even rewriting the same values in another layout would fail.
  EXPECT_EQ(contents(), R"({"scopes": ["/srv"]})");
  EXPECT_EQ(open("vantle://mcp/start", std::nullopt), 1);
  EXPECT_NE(err.str().find("nobody could be asked"), std::string::npos);
  EXPECT_EQ(contents(), R"({"scopes": ["/srv"]})");
  EXPECT_EQ(cardsWritten, 0);

  EXPECT_EQ(open("vantle://mcp/start", true), 0);
  // The no, the missing answer and the yes each took one question.
  EXPECT_EQ(asked, std::vector<std::string>(3, kStartQuestion));
  // Compared as parsed JSON, since saving may change the layout; the scopes already there must
  // survive.
  EXPECT_EQ(json::parse(contents()), json::parse(R"({"scopes": ["/srv"], "mcpEnabled": true})"));
  EXPECT_EQ(cardsWritten, 1);
  // Already allowed: nobody is asked again.
  EXPECT_EQ(open("vantle://mcp/start", false), 0);
  EXPECT_EQ(asked.size(), 3u);
}

// Only a boolean true counts as permission given; the string "yes" leads to the question again,
// and the no leaves it as it was.
TEST_F(AgentSwitchTest, AnEnabledValueOfAnotherTypeIsNoEarlierYes) {
  write(R"({"mcpEnabled": "yes"})");
  EXPECT_EQ(open("vantle://mcp/start", false), 1);
  EXPECT_EQ(asked.size(), 1u);
  EXPECT_EQ(contents(), R"({"mcpEnabled": "yes"})");
}

TEST_F(AgentSwitchTest, StopClearsThePreferenceWithoutAsking) {
  write(R"({"mcpEnabled": true, "mcpAllowScripts": true})");
  // Stopping needs no consent, so the scripted no has no effect.
  EXPECT_EQ(open("vantle://mcp/stop", false), 0);
  EXPECT_TRUE(asked.empty());
  // Only the one key changes: mcpAllowScripts keeps its value.
  EXPECT_EQ(json::parse(contents()),
            json::parse(R"({"mcpEnabled": false, "mcpAllowScripts": true})"));
}

TEST_F(AgentSwitchTest, OtherURLsAndDamagedPreferencesChangeNothing) {
  // An unknown action has a status of its own, apart from the 1 of a refused or failed change, and
  // is turned down before anyone is asked.
  EXPECT_EQ(open("vantle://mcp/restart", true), 64);
  EXPECT_TRUE(asked.empty());
  write("{garbage");
  EXPECT_EQ(open("vantle://mcp/stop", true), 1);
  // Text that does not parse is left for its owner to repair, not replaced with a new file holding
  // only the switch.
  EXPECT_EQ(contents(), "{garbage");
  EXPECT_NE(err.str().find("is not a JSON object"), std::string::npos) << err.str();
}

}  // namespace
}  // namespace agent_switch_test
}  // namespace vantle::app
