// Tests of how a command's run becomes a tool's result: the text and JSON runners, the refusal
// advice and the removal of nulls.
#include "mcp/tool_results.hpp"

#include <gtest/gtest.h>

#include "mcp/arguments.hpp"
#include "tests/mcp/fake_command_line.hpp"

namespace vantle::mcp {
namespace tool_results_test {
namespace {

using testing::FakeCommandLine;

// Gives the message of the VantleMCPError that `run` throws. An exception of another type passes
// through and fails the test. When nothing is thrown, the fixed text takes the message's place, so
// a comparison with an expected message fails and shows why.
std::string failureOf(const std::function<void()>& run) {
  try {
    run();
  } catch (const VantleMCPError& error) {
    return error.message();
  }
  return "(no failure)";
}

TEST(ToolResultsTest, RefusalHintAddsAdviceByThePhraseItFinds) {
  EXPECT_EQ(refusalHint("Cannot connect to Vantle app (is it running?)"),
            "Cannot connect to Vantle app (is it running?) Ask the user to open Vantle, or call "
            "vantle_start_server, which opens it.");
  // The phrase is matched inside a longer sentence, and the advice is appended after one space
  // with the sentence itself untouched.
  EXPECT_EQ(refusalHint("Vantle is NOT ACCEPTING CHANGES from agents."),
            "Vantle is NOT ACCEPTING CHANGES from agents. Or call vantle_start_server, which puts "
            "that question on screen for them.");
  // Both phrases are present, yet only the advice about scripts is added: the check for scripts
  // has to win over the one for changes, and one refusal gets one piece of advice.
  EXPECT_EQ(refusalHint("not accepting scripts, and not accepting changes"),
            "not accepting scripts, and not accepting changes Scripts are behind their own switch, "
            "separate from agent changes. Prefer a filter or a setting when one can do the job.");
  EXPECT_EQ(refusalHint("no such scope"), "no such scope");
}

TEST(ToolResultsTest, StripNullsRemovesNullMembersAtEveryDepthButKeepsArrayNulls) {
  // An array keeps its nulls because removing one would shift the positions after it. The object
  // inside the array still loses its "c", and "e", left with no members, stays as an empty object.
  Json value = Json::parse(R"({"a": null, "b": [null, 1, {"c": null, "d": 2}], "e": {"f": null}})");
  EXPECT_EQ(stripNulls(value), Json::parse(R"({"b": [null, 1, {"d": 2}], "e": {}})"));
}

TEST(ToolResultsTest, TextToolPutsTheSeparatorBeforeExtraWordsOnlyWhenAsked) {
  // The fake is not passed to the runners, yet they use it, so it has to be declared before the
  // first call and stay in scope until the last.
  FakeCommandLine command;
  // The blanks in front and the line break behind are both gone from the results below, so the
  // output is trimmed at both ends.
  command.out = "  found\n";
  EXPECT_EQ(runTextTool({"index", "has"}, {{"-x", "b"}}, 30).textValue(), "found");
  EXPECT_EQ(runTextTool({"index", "has"}, {{"-x"}, false}, 30).textValue(), "found");
  EXPECT_EQ(runTextTool({"recents"}, {}, 30).textValue(), "found");
  ASSERT_EQ(command.lines.size(), 3u);
  // The "--" keeps "-x" from being read as an option. The second call turns it off with `false`,
  // and the third has no extra words, so nothing is there to separate.
  EXPECT_EQ(command.lines[0], (Words{"index", "has", "--", "-x", "b"}));
  EXPECT_EQ(command.lines[1], (Words{"index", "has", "-x"}));
  EXPECT_EQ(command.lines[2], (Words{"recents"}));
}

TEST(ToolResultsTest, TextToolResultsAndFailures) {
  struct Case {
    const char* out;
    const char* err;
    int exitCode;
    const char* message;
    const char* result;  // the text, or the failure's message
    bool fails;
  };
  // On success the output wins, then the error output, then "Done.". On failure the message of the
  // outcome wins over the error output, as the row with exit code 64 shows. Without a message, the
  // error output is used with "error: " taken off each line, so "error: a\nerror: b" gives "a\nb".
  // Plain output serves when the error output is empty, and the exit code is named when there are
  // no words at all. The last row shows that the refusal advice is added here too.
  for (const Case& c : std::initializer_list<Case>{
           {"", "", 0, "", "Done.", false},
           {"", "note on stderr\n", 0, "", "note on stderr", false},
           {"out\n", "note\n", 0, "", "out", false},
           {"", "", 1, "", "Vantle exited 1", true},
           {"", "error: something\n", 1, "", "something", true},
           {"partial", "", 1, "", "partial", true},
           {"", "error: a\nerror: b", 1, "", "a\nb", true},
           {"", "error: ignored", 64, "Invalid value for --count", "Invalid value for --count",
            true},
           {"", "", 1, "Cannot connect to Vantle app (is it running?)",
            "Cannot connect to Vantle app (is it running?) Ask the user to open Vantle, or call "
            "vantle_start_server, which opens it.",
            true},
       }) {
    FakeCommandLine command;
    command.out = c.out;
    command.err = c.err;
    command.outcome = {c.exitCode, c.message, ""};
    if (c.fails) {
      EXPECT_EQ(failureOf([] { runTextTool({"x"}, {}, 30); }), c.result) << c.err;
    } else {
      EXPECT_EQ(runTextTool({"x"}, {}, 30).textValue(), c.result) << c.out << c.err;
    }
  }
}

TEST(ToolResultsTest, JsonToolParsesObjectsAndArraysAndKeepsOtherTextAsText) {
  FakeCommandLine command;
  command.out = R"({"a": null, "b": [null, 1]})";
  ToolOutput object = runJSONTool({"status"}, {}, 30);
  ASSERT_FALSE(object.isText());
  EXPECT_EQ(object.jsonValue(), Json::parse(R"({"b": [null, 1]})"));
  // "--json" goes after the command's own words and before the "--", as the next call shows.
  // Behind the separator it would be taken for an extra word instead of an option.
  EXPECT_EQ(command.lines.back(), (Words{"status", "--json"}));

  command.out = "[1,2]\n";
  EXPECT_EQ(runJSONTool({"x"}, {{"q"}}, 30).jsonValue(), Json::parse("[1,2]"));
  EXPECT_EQ(command.lines.back(), (Words{"x", "--json", "--", "q"}));

  // "42" and "\"text\"" are valid JSON, but only objects and arrays count as structured results,
  // so the quotation marks of the second stay in the text. "{broken" starts like an object and
  // falls back to text because it does not parse.
  for (const char* notJson : {"plain words", "42", "\"text\"", "{broken"}) {
    command.out = notJson;
    ToolOutput text = runJSONTool({"x"}, {}, 30);
    ASSERT_TRUE(text.isText()) << notJson;
    EXPECT_EQ(text.textValue(), notJson);
  }
}

TEST(ToolResultsTest, JsonToolFailures) {
  struct Case {
    const char* out;
    const char* err;
    int exitCode;
    const char* message;
    const char* failure;
  };
  // Unlike the text tool, empty output is a failure here even with exit code 0, since there is no
  // JSON to hand on. Output that does parse does not rescue a failed run: "{}" with exit code 1
  // becomes the failure's message.
  for (const Case& c : std::initializer_list<Case>{
           {"", "", 0, "", "Vantle exited 0 with no output"},
           {"", "error: nothing to show", 0, "", "nothing to show"},
           {"", "", 1, "", "Vantle exited 1"},
           {"{}", "", 1, "", "{}"},
           {"", "error: refused", 1, "", "refused"},
           {"", "", 64, "The value 30.0 is not an integer", "The value 30.0 is not an integer"},
       }) {
    FakeCommandLine command;
    command.out = c.out;
    command.err = c.err;
    command.outcome = {c.exitCode, c.message, ""};
    EXPECT_EQ(failureOf([] { runJSONTool({"x"}, {}, 30); }), c.failure) << c.out << c.err;
  }
}

}  // namespace
}  // namespace tool_results_test
}  // namespace vantle::mcp
