// The words of `vantle-events` and what `current` and `list` print.
#include "events/events_program.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "events/history_output.hpp"
#include "platform/event_history.hpp"
#include "tests/support/sandbox.hpp"

namespace vantle::events {
namespace events_program_test {
namespace {

using Verb = EventsCommand::Verb;

// The words are those after the program's name, so an empty list stands for a call without
// arguments.
struct ParseCase {
  std::vector<std::string> words;
  std::optional<EventsCommand> command;  // nullopt: a usage error
};

TEST(EventsProgramTest, ParsesTheWords) {
  // A few rules these rows pin down: "--" ends the options, so "-dash" becomes a folder; `list`
  // without `--since` starts from 0; 18446744073709551615 is the largest unsigned 64-bit number
  // and one more is refused; a repeated `--since` is an error and the last one does not win.
  const std::vector<ParseCase> cases = {
      {{"record"}, EventsCommand{Verb::record, {}, 0}},
      {{"record", "/a", "b"}, EventsCommand{Verb::record, {"/a", "b"}, 0}},
      {{"record", "--", "-dash"}, EventsCommand{Verb::record, {"-dash"}, 0}},
      {{"record", "-x"}, std::nullopt},
      {{"record", ""}, std::nullopt},
      {{"current"}, EventsCommand{Verb::current, {}, 0}},
      {{"current", "x"}, std::nullopt},
      {{"list"}, EventsCommand{Verb::list, {}, 0}},
      {{"list", "--since", "42"}, EventsCommand{Verb::list, {}, 42}},
      {{"list", "--since=18446744073709551615"},
       EventsCommand{Verb::list, {}, 18446744073709551615ull}},
      {{"list", "--since", "18446744073709551616"}, std::nullopt},
      {{"list", "--since"}, std::nullopt},
      {{"list", "--since", "-1"}, std::nullopt},
      {{"list", "--since", "12x"}, std::nullopt},
      {{"list", "--since="}, std::nullopt},
      {{"list", "--since", "1", "--since", "2"}, std::nullopt},
      {{"list", "extra"}, std::nullopt},
      {{"--help"}, EventsCommand{Verb::help, {}, 0}},
      {{}, std::nullopt},
      {{"bogus"}, std::nullopt},
  };
  for (const ParseCase& c : cases) {
    std::string words;
    // The brackets keep an empty word visible in a failure message, as " [record] []".
    for (const std::string& word : c.words) words += " [" + word + "]";
    const auto parsed = parseEventsCommand(c.words);
    if (c.command) {
      // An assertion that ends the test, since taking the command out of a result that holds an
      // error would throw.
      ASSERT_TRUE(std::holds_alternative<EventsCommand>(parsed))
          << words << ": " << std::get<std::string>(parsed);
      EXPECT_EQ(std::get<EventsCommand>(parsed), *c.command) << words;
    } else {
      // Just the kind of result is checked here, so the wording of usage errors may change freely.
      EXPECT_TRUE(std::holds_alternative<std::string>(parsed)) << words;
    }
  }
}

class HistoryOutputTest : public ::testing::Test {
 protected:
  testing::Sandbox sandbox;
  // Initialized from `sandbox`, so it must stay declared after it. Nothing creates this folder
  // beforehand.
  std::string folder = sandbox.stateHome + "/vantle/event-history";
};

TEST_F(HistoryOutputTest, NoHistory) {
  std::ostringstream current;
  printCurrent(folder, current);
  // Even without a history the output is one JSON line, with an empty uuid and event 0.
  EXPECT_EQ(current.str(), "{\"uuid\":\"\",\"eventId\":0}\n");
  std::ostringstream list;
  printEvents(folder, 0, list);
  EXPECT_EQ(list.str(), "");
}

TEST_F(HistoryOutputTest, EveryLineIsJsonEvenForPathsThatAreNotUtf8) {
  std::string uuid;
  {
    // The inner block ends the writer's life before anything is printed, so the output comes from
    // what was stored.
    platform::HistoryWriter writer(folder);
    uuid = writer.position().uuid;
    writer.append("/h/plain", platform::kEventCreated | platform::kEventIsFile);
    writer.append("/h/tab\tand\nnewline \"quoted\" \\", platform::kEventModified);
    // Neither byte is valid UTF-8: 0xff never occurs in it, and 0xc3 needs a second byte after it.
    writer.append(std::string("/h/bad-\xff-\xc3"), platform::kEventRemoved);
    writer.append("/h/caf\xc3\xa9", platform::kEventRenamed);
  }
  std::ostringstream current;
  printCurrent(folder, current);
  EXPECT_EQ(current.str(), "{\"uuid\":\"" + uuid + "\",\"eventId\":4}\n");

  std::ostringstream list;
  // The starting ID is exclusive: of the events 1 to 4, asking since 1 prints 2, 3 and 4.
  printEvents(folder, 1, list);
  std::istringstream lines(list.str());
  std::vector<nlohmann::json> parsed;
  // Parsing throws on a line that is not JSON, so a raw newline or bad byte in a path would fail
  // the test here.
  for (std::string line; std::getline(lines, line);) parsed.push_back(nlohmann::json::parse(line));
  ASSERT_EQ(parsed.size(), 3u);
  EXPECT_EQ(list.str().substr(0, list.str().find('\n')),
            "{\"id\":2,\"path\":\"/h/tab\\tand\\nnewline \\\"quoted\\\" \\\\\",\"flags\":4096}");
  EXPECT_EQ(parsed[1]["id"], 3);
  // Each bad byte turns into one U+FFFD, which is ef bf bd in UTF-8, while the valid "é" of the
  // next event stays as it is.
  EXPECT_EQ(parsed[1]["path"], "/h/bad-\xef\xbf\xbd-\xef\xbf\xbd");
  EXPECT_EQ(parsed[1]["flags"], platform::kEventRemoved);
  EXPECT_EQ(parsed[2]["path"], "/h/caf\xc3\xa9");
}

}  // namespace
}  // namespace events_program_test
}  // namespace vantle::events
