// Other computers: what `add` accepts, the list in the preferences, and the text of names that
// other computers send.
#include "app/drives/other_macs.hpp"

#include <gtest/gtest.h>

namespace vantle::app {
namespace other_macs_test {
namespace {

using nlohmann::json;

// Checks the records of other computers from input to storage. `computerToAdd` turns typed text or
// a pairing link into a record or a reason for refusing it; `addComputer` and `changeComputer`
// apply such results to the preferences JSON, and `otherComputers` and `findComputer` read them
// back. Results that can fail are variants of a record and a string, which `refusal` reduces to
// text. The tests hold the list to three rules: names match without regard to case, a refused
// change leaves the JSON as it was, and entries that cannot be read are skipped but kept.
TEST(OtherMacs, AddTakesHostNamesAndPairingLinksOnly) {
  struct Case {
    std::string text;
    std::string host;  // "" when refused
    std::optional<int> port;
  };
  // A DNS label may have 63 characters, so this is the longest accepted; the table also tries 64,
  // which must be refused.
  const std::string longest(63, 'a');
  // Links are decoded before the host is checked: `st%75dio` becomes `studio`, while `a%2` is a
  // broken escape and `a%3Bb` or `a;b` is no host name. Port 99999 is beyond 65535 and refuses the
  // whole link. A web link needs `pair` in its path, with or without a token after it, and may
  // carry neither a user name nor an IPv6 address.
  for (const Case& c : std::vector<Case>{
           {"studio", "studio", std::nullopt},
           {"Studio-Mac.lan", "Studio-Mac.lan", std::nullopt},
           {"192.168.1.20", "192.168.1.20", std::nullopt},
           {longest + ".local", longest + ".local", std::nullopt},
           {"vantle://pair?host=studio.local&port=29056&code=ab%20c", "studio.local", 29056},
           {"VANTLE://pair?code=x&host=st%75dio", "studio", std::nullopt},
           {"https://studio.local:8443/vantle/pair/abc?x=1", "studio.local", 8443},
           {"http://studio/pair", "studio", std::nullopt},
           {"", "", std::nullopt},
           {"-rf", "", std::nullopt},
           {"studio mac", "", std::nullopt},
           {"../etc/passwd", "", std::nullopt},
           {"studio.", "", std::nullopt},
           {"studio..local", "", std::nullopt},
           {"x_y", "", std::nullopt},
           {std::string(64, 'a'), "", std::nullopt},
           {"st\xc3\xbc"
            "dio",
            "", std::nullopt},
           {"vantle://pair?code=1", "", std::nullopt},
           {"vantle://pair?host=a;b", "", std::nullopt},
           {"vantle://pair?host=a%2", "", std::nullopt},
           {"vantle://pair?host=a&port=99999", "", std::nullopt},
           {"vantle://unpair?host=a", "", std::nullopt},
           {"https://studio.local/elsewhere", "", std::nullopt},
           {"https://me@studio.local/pair/", "", std::nullopt},
           {"https://[::1]/pair/", "", std::nullopt},
           {"ftp://studio/pair/", "", std::nullopt},
       }) {
    auto read = computerToAdd(c.text);
    if (c.host.empty()) {
      EXPECT_TRUE(std::holds_alternative<std::string>(read)) << c.text;
      continue;
    }
    auto* computer = std::get_if<OtherComputer>(&read);
    // The streamed `std::get` runs only when the assertion fails, which is when the variant does
    // hold a string; on success it would throw.
    ASSERT_NE(computer, nullptr) << c.text << ": " << std::get<std::string>(read);
    EXPECT_EQ(computer->name, c.host) << c.text;
    EXPECT_EQ(computer->address, c.host) << c.text;
    EXPECT_EQ(computer->port, c.port) << c.text;
  }
}

// Gives the reason of a refusal, or "" when the result holds a computer, so comparing with ""
// asserts success.
std::string refusal(const std::variant<OtherComputer, std::string>& result) {
  auto* reason = std::get_if<std::string>(&result);
  return reason ? *reason : "";
}

TEST(OtherMacs, TheListKeepsOneRecordPerNameAndEveryOtherKey) {
  json preferences = {{"theme", "dark"}};
  EXPECT_EQ(refusal(addComputer(preferences, "studio.local")), "");
  EXPECT_EQ(refusal(addComputer(preferences, "vantle://pair?host=nas&port=29056")), "");
  // The message quotes the spelling already stored, not the one just typed.
  EXPECT_EQ(refusal(addComputer(preferences, "STUDIO.local")), "\"studio.local\" is added already");
  EXPECT_EQ(preferences["theme"], "dark");
  // The first record has no `port` key at all, because none was given; it is not written as null
  // or 0.
  EXPECT_EQ(preferences["otherMacs"], json::parse(R"([
      {"name": "studio.local", "address": "studio.local", "enabled": true, "everySearch": false},
      {"name": "nas", "address": "nas", "port": 29056, "enabled": true, "everySearch": false}])"));

  EXPECT_EQ(refusal(changeComputer(preferences, "disable", "Studio.Local")), "");
  EXPECT_EQ(refusal(changeComputer(preferences, "every-search", "nas")), "");
  // The two switches are independent: disabling one computer leaves its `everySearch` alone, and
  // `every-search` leaves `enabled` alone.
  auto computers = otherComputers(preferences);
  ASSERT_EQ(computers.size(), 2u);
  EXPECT_FALSE(computers[0].enabled);
  EXPECT_FALSE(computers[0].everySearch);
  EXPECT_TRUE(computers[1].enabled);
  EXPECT_TRUE(computers[1].everySearch);
  EXPECT_EQ(refusal(changeComputer(preferences, "enable", "studio.local")), "");
  EXPECT_EQ(refusal(changeComputer(preferences, "filter-only", "nas")), "");
  // Read again, since the changes were made to the preferences and not to the records read
  // earlier.
  computers = otherComputers(preferences);
  EXPECT_TRUE(computers[0].enabled);
  EXPECT_FALSE(computers[1].everySearch);
  // `value_or` makes a missing computer fail the comparison instead of being read through an empty
  // optional.
  EXPECT_EQ(findComputer(preferences, "NAS").value_or(OtherComputer{}).port, 29056);

  // A removal hands back the record it took out, so the caller can still say which computer it
  // was.
  auto removed = changeComputer(preferences, "remove", "nas");
  ASSERT_TRUE(std::holds_alternative<OtherComputer>(removed));
  EXPECT_EQ(std::get<OtherComputer>(removed).name, "nas");
  EXPECT_EQ(otherComputers(preferences).size(), 1u);
  EXPECT_EQ(findComputer(preferences, "nas"), std::nullopt);
}

TEST(OtherMacs, RefusedChangesNameTheComputerAndLeaveThePreferencesAlone) {
  json preferences = json::object();
  addComputer(preferences, "studio");
  const json before = preferences;
  // All five actions look the name up first and so give the same reason when it is unknown.
  for (const char* action : {"remove", "enable", "disable", "every-search", "filter-only"}) {
    EXPECT_EQ(refusal(changeComputer(preferences, action, "attic")),
              "No other computer named \"attic\" has been added")
        << action;
  }
  EXPECT_NE(refusal(addComputer(preferences, "not a host")).find("\"not a host\""),
            std::string::npos);
  EXPECT_EQ(preferences, before);

  // A list edited by hand into something else is the user's to fix, not ours to replace.
  json broken = {{"otherMacs", "studio"}};
  EXPECT_NE(refusal(addComputer(broken, "nas")).find("is not a list"), std::string::npos);
  EXPECT_NE(refusal(changeComputer(broken, "remove", "studio")).find("is not a list"),
            std::string::npos);
  EXPECT_EQ(broken, json({{"otherMacs", "studio"}}));
  EXPECT_TRUE(otherComputers(broken).empty());
}

TEST(OtherMacs, HandEditedEntriesOfTheWrongTypeReadAsDefaults) {
  json preferences = json::parse(R"({"otherMacs": [
      {"name": "attic", "address": 7, "port": "x", "enabled": "yes", "everySearch": 1},
      {"name": "den", "port": 70000},
      5, {"address": "nameless"}, {"name": ["list"]}]})");
  // Two of the five entries have a usable name. In the first, the address 7 falls back to the
  // name, "x" is no port, "yes" leaves `enabled` at true and 1 leaves `everySearch` at false,
  // since numbers are not taken as booleans. Port 70000 is out of range and reads as none.
  auto computers = otherComputers(preferences);
  ASSERT_EQ(computers.size(), 2u);
  EXPECT_EQ(computers[0].address, "attic");
  EXPECT_EQ(computers[0].port, std::nullopt);
  EXPECT_TRUE(computers[0].enabled);
  EXPECT_FALSE(computers[0].everySearch);
  EXPECT_EQ(computers[1].port, std::nullopt);
  EXPECT_EQ(refusal(changeComputer(preferences, "every-search", "attic")), "");
  EXPECT_EQ(preferences["otherMacs"][0]["everySearch"], true);
  // Changing one entry must not drop the ones that could not be read: the bare 5 is still at its
  // index.
  EXPECT_EQ(preferences["otherMacs"][2], 5);
}

TEST(OtherMacs, TextFromAnotherComputerLosesItsControlCharacters) {
  struct Case {
    std::string text;
    std::string printed;
  };
  // Escape, bell, newline, tab and DEL are dropped, but the printable rest of a terminal sequence
  // stays, as in `[2J`. The C1 controls U+0080 to U+009F arrive as two bytes, such as C2 9B, and
  // must go as a pair; C2 A0 lies just past that range and is kept. The literals are split because
  // a hex escape would otherwise swallow the digits after it.
  for (const Case& c : std::vector<Case>{
           {"Studio Mac", "Studio Mac"},
           {"Ana\x1b[2J\x1b]0;owned\x07's", "Ana[2J]0;owned's"},
           {"line\nbreak\r\ttab\x7f", "linebreaktab"},
           {"c1\xc2\x9b"
            "31m\xc2\x85"
            "end",
            "c131mend"},
           {"caf\xc3\xa9 \xc2\xa0nbsp", "caf\xc3\xa9 \xc2\xa0nbsp"},
           {"", ""},
       }) {
    EXPECT_EQ(withoutControlCharacters(c.text), c.printed) << c.text;
  }
}

}  // namespace
}  // namespace other_macs_test
}  // namespace vantle::app
