// The log tool's arguments per action, the success texts, and shell quoting.
#include "logs/log_settings.hpp"

#include <gtest/gtest.h>

namespace vantle::logs {
namespace log_settings_test {
namespace {

using Words = std::vector<std::string>;

TEST(LogSettingsTest, EachActionHasItsLogToolArguments) {
  struct Case {
    const char* word;
    Words arguments;
  };
  for (const Case& c : {
           Case{"on",
                {"config", "--subsystem", "com.quietforge.Vantle", "--mode",
                 "level:debug,persist:debug"}},
           Case{"off", {"config", "--subsystem", "com.quietforge.Vantle", "--reset"}},
           Case{"status", {"config", "--status", "--subsystem", "com.quietforge.Vantle"}},
       }) {
    // Parsing comes first, so the table ties the word a user types to the final argument list, not
    // just the enum value to it.
    auto action = parseLogAction(c.word);
    // This must be ASSERT: the next line dereferences the optional, which would be undefined
    // behaviour if the word had not parsed.
    ASSERT_TRUE(action.has_value()) << c.word;
    EXPECT_EQ(logConfigArguments(*action), c.arguments) << c.word;
  }
}

TEST(LogSettingsTest, OnlyTheThreeActionWordsAreActions) {
  // Each word is a near miss. Matching is exact, so a change of case, a space at either end, a
  // shortened word and the empty string all give no action.
  for (const char* word : {"", "maybe", "On", "ON", "on ", " off", "statu", "reset"}) {
    EXPECT_FALSE(parseLogAction(word).has_value()) << '"' << word << '"';
  }
}

TEST(LogSettingsTest, SuccessTextsNameHowToReadTheLogs) {
  EXPECT_EQ(successText(LogAction::on),
            "Debug logs for Vantle are kept now. Read them with:\n"
            "    log show --debug --info --last 1h --predicate 'subsystem BEGINSWITH "
            "\"com.quietforge.Vantle\"'");
  EXPECT_EQ(successText(LogAction::off), "Debug logs for Vantle are back to the macOS default");
  // The text for status is empty because the log tool's own output is the answer, while on and off
  // need a sentence of their own.
  EXPECT_EQ(successText(LogAction::status), "");
  EXPECT_EQ(exitedText("sudo", 137), "sudo exited with status 137");
}

// Text that needs quoting is wrapped in single quotes. A single quote cannot stand inside them, so
// it closes the quotes, follows as \' and opens them again: it's becomes 'it'\''s'. Text made only
// of harmless characters stays bare, and empty text becomes '' because the word would otherwise
// vanish from the command line.
TEST(ShellQuoteTest, QuotesExactlyWhatTheShellWouldReadOtherwise) {
  struct Case {
    std::string text;
    std::string quoted;
  };
  for (const Case& c : {
           Case{"level:debug,persist:debug", "level:debug,persist:debug"},
           Case{"/usr/bin/vantle-log", "/usr/bin/vantle-log"},
           Case{"a-b_c.d/e:f,g=h@i%j+k", "a-b_c.d/e:f,g=h@i%j+k"},
           Case{"it's", "'it'\\''s'"},
           Case{"''", "''\\'''\\'''"},
           Case{"two words", "'two words'"},
           Case{"", "''"},
           Case{"$HOME", "'$HOME'"},
           Case{"a;rm -rf ~", "'a;rm -rf ~'"},
           Case{"`id`", "'`id`'"},
           Case{"back\\slash", "'back\\slash'"},
           Case{"line\nbreak", "'line\nbreak'"},
           Case{"*", "'*'"},
           Case{"\"quoted\"", "'\"quoted\"'"},
           Case{"café", "café"},                      // a letter beyond ASCII
           Case{"日本語", "日本語"},                  // letters of another script
           Case{"١٢٣", "١٢٣"},                        // Arabic-Indic digits
           Case{"no\u00a0break", "'no\u00a0break'"},  // a space that is no letter
           Case{"wide\uff0ccomma", "'wide\uff0ccomma'"},
           Case{"bad\xff", "'bad\xff'"},  // not UTF-8: quoted, bytes kept
       }) {
    EXPECT_EQ(shellQuote(c.text), c.quoted) << c.text;
  }
}

TEST(ShellQuoteTest, ACommandLineQuotesEachWordOnItsOwn) {
  // Only the word with the space gains quotes. Quoting the joined line instead would turn the
  // whole command into a single word.
  EXPECT_EQ(shellCommandLine({"/usr/bin/sudo", "/opt/my tools/vantle-log", "config", "--reset"}),
            "/usr/bin/sudo '/opt/my tools/vantle-log' config --reset");
}

// The quoted text, read back by the shell, is the text itself.
TEST(ShellQuoteTest, TheShellReadsBackTheOriginalText) {
  for (const std::string text : {"it's", "a b  c", "$(id)", "tab\there", "'", "\\'\\"}) {
    // The text is an argument to %s and not the format itself, so printf leaves its backslashes
    // alone and adds no line end that would spoil the comparison.
    std::string command = "printf %s " + shellQuote(text);
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string read;
    char buffer[256];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) read.append(buffer, n);
    // The pipe is read to its end before pclose waits for the shell. Status 0 also rules out a
    // syntax error from unbalanced quotes.
    EXPECT_EQ(pclose(pipe), 0);
    EXPECT_EQ(read, text);
  }
}

}  // namespace
}  // namespace log_settings_test
}  // namespace vantle::logs
