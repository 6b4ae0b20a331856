// `vantle volume`, `mac`, `cloud`, `scope` and `everything` end to end: the action words, the
// operand checks in their order, and the requests.
#include "tests/e2e/management_cases.hpp"

namespace vantle::e2e {
namespace volume_test {
namespace {

// Each table here feeds command lines to a shared parameterized test. A SentCase pairs the words
// after `vantle` with the JSON request they must become, and a RefusedCase pairs them with an exit
// status and an error line. An action left out becomes the family's default, as `volume` alone
// sends "list". For a volume the first operand travels as "value" and the second as "key", so
// `interval MyDrive 3600` sends value "MyDrive" and key "3600". Numbers stay text exactly as
// typed: "+0600" keeps its plus sign and leading zero. `--json` leaves no trace in the request.
INSTANTIATE_TEST_SUITE_P(
    Volume, ManagementRequestTest,
    ::testing::Values(
        SentCase{{"volume"}, R"({"command": "volumes", "action": "list"})"},
        SentCase{{"volume", "list", "USB"},
                 R"({"command": "volumes", "action": "list", "value": "USB"})"},
        SentCase{{"volume", "enable", "My Drive"},
                 R"({"command": "volumes", "action": "enable", "value": "My Drive"})"},
        SentCase{{"volume", "skip-reindex", "/Volumes/USB", "--json"},
                 R"({"command": "volumes", "action": "skip-reindex", "value": "/Volumes/USB"})"},
        SentCase{
            {"volume", "interval", "MyDrive", "3600"},
            R"({"command": "volumes", "action": "interval", "key": "3600", "value": "MyDrive"})"},
        SentCase{
            {"volume", "interval", "MyDrive", "+0600"},
            R"({"command": "volumes", "action": "interval", "key": "+0600", "value": "MyDrive"})"},
        SentCase{
            {"volume", "interval", "MyDrive", "-5"},
            R"({"command": "volumes", "action": "interval", "key": "-5", "value": "MyDrive"})"},
        SentCase{
            {"volume", "interval", "MyDrive", "-9223372036854775808"},
            R"({"command": "volumes", "action": "interval", "key": "-9223372036854775808", "value": "MyDrive"})"},
        SentCase{{"volume", "icon", "NAS", "none"},
                 R"({"command": "volumes", "action": "icon", "key": "none", "value": "NAS"})"},
        SentCase{{"volume", "icon", "NAS", ""},
                 R"({"command": "volumes", "action": "icon", "key": "", "value": "NAS"})"},
        SentCase{
            {"volume", "watcher-scope", "NAS", "this-mac"},
            R"({"command": "volumes", "action": "watcher-scope", "key": "this-mac", "value": "NAS"})"},
        SentCase{
            {"volume", "watcher-scope", "NAS", "everything"},
            R"({"command": "volumes", "action": "watcher-scope", "key": "everything", "value": "NAS"})"},
        SentCase{{"volume", "follow", "NAS", "extra"},
                 R"({"command": "volumes", "action": "follow", "key": "extra", "value": "NAS"})"},
        SentCase{{"volume", "index-hidden", "NAS"},
                 R"({"command": "volumes", "action": "index-hidden", "value": "NAS"})"},
        SentCase{{"volume", "remove", "Old"},
                 R"({"command": "volumes", "action": "remove", "value": "Old"})"}),
    nameOfCase<SentCase>);

// The family word `mac` becomes "macs" on the wire. The pairing link must arrive as one value with
// its "?" and its space unchanged, so the operand is neither split nor escaped as a URL.
INSTANTIATE_TEST_SUITE_P(
    Mac, ManagementRequestTest,
    ::testing::Values(
        SentCase{{"mac"}, R"({"command": "macs", "action": "list"})"},
        SentCase{{"mac", "discover"}, R"({"command": "macs", "action": "discover"})"},
        SentCase{{"mac", "add", "vantle://pair?code=ab c"},
                 R"({"command": "macs", "action": "add", "value": "vantle://pair?code=ab c"})"},
        SentCase{{"mac", "every-search", "Studio", "--json"},
                 R"({"command": "macs", "action": "every-search", "value": "Studio"})"},
        SentCase{{"mac", "filter-only", "Studio"},
                 R"({"command": "macs", "action": "filter-only", "value": "Studio"})"}),
    nameOfCase<SentCase>);

// `refresh` takes its operand or goes without: with none, the request has no "value" field at all
// instead of an empty one. The "~" is sent as typed, so the command does not expand it to the home
// folder.
INSTANTIATE_TEST_SUITE_P(
    Cloud, ManagementRequestTest,
    ::testing::Values(
        SentCase{{"cloud"}, R"({"command": "cloud", "action": "list"})"},
        SentCase{{"cloud", "refresh"}, R"({"command": "cloud", "action": "refresh"})"},
        SentCase{{"cloud", "refresh", "Dropbox"},
                 R"({"command": "cloud", "action": "refresh", "value": "Dropbox"})"},
        SentCase{
            {"cloud", "disable", "~/Library/CloudStorage/x"},
            R"({"command": "cloud", "action": "disable", "value": "~/Library/CloudStorage/x"})"}),
    nameOfCase<SentCase>);

// Scopes take a list of operands, so they travel in a "scopes" array and not in "value". The array
// is present even when it is empty, as for `scope enable` with no names. The names keep their
// order and letter case: "Root" is not lowered to "root".
INSTANTIATE_TEST_SUITE_P(
    Scope, ManagementRequestTest,
    ::testing::Values(
        SentCase{{"scope"}, R"({"command": "scopes", "action": "list", "scopes": []})"},
        SentCase{{"scope", "enable"}, R"({"command": "scopes", "action": "enable", "scopes": []})"},
        SentCase{{"scope", "disable", "library", "Root", "--json"},
                 R"({"command": "scopes", "action": "disable", "scopes": ["library", "Root"]})"}),
    nameOfCase<SentCase>);

// The bare word asks for "status" here, where the other families default to "list". No case
// carries an operand, so each request holds just the command and the action.
INSTANTIATE_TEST_SUITE_P(
    Everything, ManagementRequestTest,
    ::testing::Values(SentCase{{"everything"}, R"({"command": "everything", "action": "status"})"},
                      SentCase{{"everything", "on"},
                               R"({"command": "everything", "action": "on"})"},
                      SentCase{{"everything", "delete", "--json"},
                               R"({"command": "everything", "action": "delete"})"}),
    nameOfCase<SentCase>);

// Shared by the cases where the number is left out and those where it is malformed, so both must
// give the same words.
constexpr const char* kNeedsSeconds = "Error: interval needs a number of seconds";
// The accepted modes are matched exactly: "This-Mac" fails on its capitals and "this-mac " on its
// trailing space.
constexpr const char* kNeedsMode = "Error: watcher-scope needs this-mac, all-devices or everything";

// Status 1 goes with an operand that is missing or unusable, and 64 with words the argument parser
// itself turns down. The volume is checked before the second operand, so `interval` alone asks for
// a volume and `interval MyDrive` for seconds. The seconds must be a whole decimal number that
// fits a signed 64-bit integer: 9223372036854775808 is one above the largest, while
// -9223372036854775808 is accepted in the table of sent requests. An empty number is refused,
// although an empty icon name is sent.
INSTANTIATE_TEST_SUITE_P(
    Volume, ManagementRefusalTest,
    ::testing::Values(
        RefusedCase{{"volume", "enable"}, 1, "Error: enable needs a volume"},
        RefusedCase{{"volume", "skip-reindex"}, 1, "Error: skip-reindex needs a volume"},
        RefusedCase{{"volume", "interval"}, 1, "Error: interval needs a volume"},
        RefusedCase{{"volume", "interval", "MyDrive"}, 1, kNeedsSeconds},
        RefusedCase{{"volume", "interval", "MyDrive", "1h"}, 1, kNeedsSeconds},
        RefusedCase{{"volume", "interval", "MyDrive", "3600.5"}, 1, kNeedsSeconds},
        RefusedCase{{"volume", "interval", "MyDrive", " 3600"}, 1, kNeedsSeconds},
        RefusedCase{{"volume", "interval", "MyDrive", "0x10"}, 1, kNeedsSeconds},
        RefusedCase{{"volume", "interval", "MyDrive", "+-1"}, 1, kNeedsSeconds},
        RefusedCase{{"volume", "interval", "MyDrive", "9223372036854775808"}, 1, kNeedsSeconds},
        RefusedCase{{"volume", "interval", "MyDrive", ""}, 1, kNeedsSeconds},
        RefusedCase{{"volume", "icon", "NAS"}, 1, "Error: icon needs an SF Symbol name, or none"},
        RefusedCase{{"volume", "watcher-scope", "NAS"}, 1, kNeedsMode},
        RefusedCase{{"volume", "watcher-scope", "NAS", "This-Mac"}, 1, kNeedsMode},
        RefusedCase{{"volume", "watcher-scope", "NAS", "this-mac "}, 1, kNeedsMode},
        RefusedCase{
            {"volume", "Enable", "NAS"},
            64,
            "Error: action: Enable not in {list,enable,disable,follow,unfollow,skip-reindex,"
            "interval,icon,index-hidden,skip-hidden,watcher-scope,remove}"},
        RefusedCase{{"volume", "icon", "NAS", "x", "y"},
                    64,
                    "Error: The following argument was not expected: y"}),
    nameOfCase<RefusedCase>);

// The other families follow the same split between 1 and 64. How many operands fit depends on the
// family: `cloud list a b` is stopped at "b" because one is the limit, and `everything status now`
// at "now" because none is taken. A name put in the action's place, as in `mac Studio`, is
// reported as an unknown action and not read as an operand.
INSTANTIATE_TEST_SUITE_P(
    OtherFamilies, ManagementRefusalTest,
    ::testing::Values(
        RefusedCase{{"mac", "add"}, 1, "Error: add needs a Mac's name"},
        RefusedCase{{"mac", "remove"}, 1, "Error: remove needs a Mac's name"},
        RefusedCase{{"mac", "filter-only"}, 1, "Error: filter-only needs a Mac's name"},
        RefusedCase{{"mac", "Studio"},
                    64,
                    "Error: action: Studio not in {list,discover,add,remove,enable,disable,"
                    "every-search,filter-only}"},
        RefusedCase{{"cloud", "enable"}, 1, "Error: enable needs a name or path"},
        RefusedCase{{"cloud", "disable"}, 1, "Error: disable needs a name or path"},
        RefusedCase{
            {"cloud", "list", "a", "b"}, 64, "Error: The following argument was not expected: b"},
        RefusedCase{{"scope", "toggle"}, 64, "Error: action: toggle not in {list,enable,disable}"},
        RefusedCase{{"everything", "status", "now"},
                    64,
                    "Error: The following argument was not expected: now"}),
    nameOfCase<RefusedCase>);

using MacWaitTest = VantleTest;

// The app answers after the 15 seconds other actions get; the discover and add actions still wait.
TEST_F(MacWaitTest, DiscoverAndAddOutwaitTheUsualTimeOut) {
  // Both actions share one body, and the passes run one after the other, so a passing test takes
  // at least 32 seconds.
  for (const char* action : {"discover", "add"}) {
    // A delay of 16 seconds is just past the usual limit of 15, so an action that kept that limit
    // would give up before this reply.
    startApp(Reply::json(R"({"status": "found Studio"})").after(16));
    // These 60 seconds limit how long the test lets the process run; they are not a setting of
    // `vantle`. They leave ample room above the 16 second reply.
    auto result = run({"mac", action, "Studio"}, {}, /*timeout=*/60);
    // The action is part of the message because the loop would otherwise not tell which of the two
    // failed.
    EXPECT_EQ(result.status, 0) << action << ": " << result.err;
    EXPECT_EQ(result.out, "found Studio\n") << action;
  }
}

}  // namespace
}  // namespace volume_test
}  // namespace vantle::e2e
