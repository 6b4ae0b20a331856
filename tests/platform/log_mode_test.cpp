// The log mode of a subsystem, and the journal sink that obeys it.
#include "platform/log_mode.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "platform/log_sink.hpp"
#include "tests/support/sandbox.hpp"

namespace vantle::platform {
namespace log_mode_test {
namespace {

// Checks which subsystem names are accepted, how mode text such as "level:debug" is parsed, and
// how a mode kept in a per-subsystem file decides whether debug messages are kept. The first two
// tests call plain functions on tables of input. The others share a fixture that writes mode files
// into a sandbox folder and asks again after each change, so a mode must take effect on the next
// call. The last one logs through a sink whose send is overridden and compares what got that far.
TEST(LogMode, SubsystemNamesMustNameAFileInTheFolder) {
  for (const char* name : {"com.quietforge.Vantle", "a", "A-b_c.9"}) {
    EXPECT_TRUE(isValidSubsystemName(name)) << name;
  }
  for (const char* name : {"", ".", "..", ".hidden", "a/b", "../etc", "a b", "a\nb", "é"}) {
    EXPECT_FALSE(isValidSubsystemName(name)) << name;
  }
}

TEST(LogMode, ParsesTheModeText) {
  struct Case {
    const char* text;
    std::optional<LogMode> mode;
  };
  // A key left out reads as "default", and a repeated key takes its last value. One bad part
  // rejects the whole text: "level:debug," gives no mode at all, not the debug it starts with.
  // Keys are case-sensitive.
  for (const Case& row : std::vector<Case>{
           {"level:debug,persist:debug", LogMode{"debug", "debug"}},
           {"level:info", LogMode{"info", "default"}},
           {"persist:off", LogMode{"default", "off"}},
           {"level:info,level:debug", LogMode{"debug", "default"}},
           {"", std::nullopt},
           {"level", std::nullopt},
           {"level:loud", std::nullopt},
           {"stream:live", std::nullopt},
           {"level:debug,", std::nullopt},
           {"level:debug persist:debug", std::nullopt},
           {"Level:debug", std::nullopt},
       }) {
    EXPECT_EQ(parseLogMode(row.text), row.mode) << row.text;
  }
  EXPECT_EQ(logModeText({"debug", "default"}), "level:debug,persist:default");
}

class LogModeFileTest : public ::testing::Test {
 protected:
  vantle::testing::Sandbox sandbox;
  // Must stay below sandbox: members are built in declaration order, and this one reads
  // sandbox.root.
  std::string folder = sandbox.root + "/logging";

  void SetUp() override { ::mkdir(folder.c_str(), 0755); }
  void write(const std::string& subsystem, const std::string& text) {
    // The temporary stream replaces any earlier text and closes at the end of the statement, so
    // the next read sees the whole file.
    std::ofstream(logModeFile(folder, subsystem)) << text;
  }
};

TEST_F(LogModeFileTest, ReadsTheModeAndTellsWhetherDebugMessagesAreKept) {
  EXPECT_EQ(readLogMode(folder, "com.quietforge.Vantle"), std::nullopt);
  EXPECT_FALSE(debugMessagesKept(folder, "com.quietforge.Vantle"));
  write("com.quietforge.Vantle", "level:debug,persist:debug\n");
  EXPECT_EQ(readLogMode(folder, "com.quietforge.Vantle"), (LogMode{"debug", "debug"}));
  EXPECT_TRUE(debugMessagesKept(folder, "com.quietforge.Vantle"));
  EXPECT_FALSE(debugMessagesKept(folder, "other"));
  // The level decides: with "level:info", a persist value of debug is not enough to keep debug
  // messages.
  write("com.quietforge.Vantle", "level:info,persist:debug\n");
  EXPECT_FALSE(debugMessagesKept(folder, "com.quietforge.Vantle"));
  write("com.quietforge.Vantle", "garbage\n");
  EXPECT_EQ(readLogMode(folder, "com.quietforge.Vantle"), std::nullopt);
  // A name that would lead out of the folder is never looked up.
  write("x", "level:debug\n");
  ::mkdir((folder + "/sub").c_str(), 0755);
  EXPECT_FALSE(debugMessagesKept(folder + "/sub", "../x"));
}

// The journal sink with the journal replaced by a list.
class RecordingJournalSink : public JournalSink {
 public:
  using JournalSink::JournalSink;
  std::vector<std::pair<LogLevel, std::string>> sent;

 protected:
  void send(LogLevel level, std::string_view message) override {
    // The message is copied because a string_view does not own its text, and the list is read
    // after the call has ended.
    sent.emplace_back(level, std::string(message));
  }
};

TEST_F(LogModeFileTest, TheJournalSinkKeepsDebugMessagesOnlyWhileTheModeSaysSo) {
  // Built before any mode file exists, so the same sink object has to notice the file appear and
  // later vanish.
  RecordingJournalSink sink("com.quietforge.Vantle", "CatchUp", folder);
  sink.log(LogLevel::debug, "hidden");
  sink.info("always");
  write("com.quietforge.Vantle", "level:debug,persist:debug\n");
  sink.log(LogLevel::debug, "kept");
  sink.log(LogLevel::error, "failed");
  ::unlink(logModeFile(folder, "com.quietforge.Vantle").c_str());
  sink.log(LogLevel::debug, "hidden again");
  // Comparing the whole list also proves what is absent. Both "hidden" messages were dropped
  // before send, while info passed with no mode file at all.
  EXPECT_EQ(
      sink.sent,
      (std::vector<std::pair<LogLevel, std::string>>{
          {LogLevel::info, "always"}, {LogLevel::debug, "kept"}, {LogLevel::error, "failed"}}));
}

}  // namespace
}  // namespace log_mode_test
}  // namespace vantle::platform
