// `vantle settings` and `vantle shortcut` end to end: every key, value and word reaches the app as
// typed.
#include "tests/e2e/management_cases.hpp"

namespace vantle::e2e {
namespace settings_test {
namespace {

// Feeds tables of command lines to shared fixtures, which check either the request that is sent or
// the refusal that is printed. For `settings`, words after the action, or with no action at all,
// are joined by single spaces into `query`. An empty result is left out: one empty word sends no
// `query`, but two send a single space. Nothing is trimmed or converted, so ` 40 ` and `-1` remain
// strings, and an empty value for `set` is sent, unlike an empty query. `--json` never changes the
// request.
INSTANTIATE_TEST_SUITE_P(
    Settings, ManagementRequestTest,
    ::testing::Values(
        SentCase{{"settings"}, R"({"command": "settings", "action": "schema"})"},
        SentCase{{"settings", "--json"}, R"({"command": "settings", "action": "schema"})"},
        SentCase{{"settings", "buttons", "under"},
                 R"({"command": "settings", "action": "schema", "query": "buttons under"})"},
        SentCase{
            {"settings", "schema", "buttons", "under", "the", "results"},
            R"({"command": "settings", "action": "schema", "query": "buttons under the results"})"},
        SentCase{
            {"settings", "schema", "buttons under the results", "--json"},
            R"({"command": "settings", "action": "schema", "query": "buttons under the results"})"},
        SentCase{{"settings", "schema", ""}, R"({"command": "settings", "action": "schema"})"},
        SentCase{{"settings", "schema", "", ""},
                 R"({"command": "settings", "action": "schema", "query": " "})"},
        SentCase{{"settings", "schema", "  Dark  "},
                 R"({"command": "settings", "action": "schema", "query": "  Dark  "})"},
        SentCase{{"settings", "ui"}, R"({"command": "settings", "action": "ui"})"},
        SentCase{{"settings", "get", "showPreview"},
                 R"({"command": "settings", "action": "get", "key": "showPreview"})"},
        SentCase{
            {"settings", "set", "ResultCount", " 40 ", "--json"},
            R"({"command": "settings", "action": "set", "key": "ResultCount", "value": " 40 "})"},
        SentCase{{"settings", "set", "offset", "-1"},
                 R"({"command": "settings", "action": "set", "key": "offset", "value": "-1"})"},
        SentCase{{"settings", "set", "theme", ""},
                 R"({"command": "settings", "action": "set", "key": "theme", "value": ""})"}),
    nameOfCase<SentCase>);

// The command typed is `shortcut`, but the request says `shortcuts`. Without an action it lists,
// and `reset` without a name sends no `key` at all instead of an empty one. `none` and
// `Cmd+Shift+E` are passed on as plain text. This table uses the same fixture as the one above, so
// its prefix has to differ.
INSTANTIATE_TEST_SUITE_P(
    Shortcut, ManagementRequestTest,
    ::testing::Values(
        SentCase{{"shortcut"}, R"({"command": "shortcuts", "action": "list"})"},
        SentCase{{"shortcut", "list", "--json"}, R"({"command": "shortcuts", "action": "list"})"},
        SentCase{
            {"shortcut", "set", "showInFinder", "none"},
            R"({"command": "shortcuts", "action": "set", "key": "showInFinder", "value": "none"})"},
        SentCase{
            {"shortcut", "set", "vt_copyPaths", "Cmd+Shift+E"},
            R"({"command": "shortcuts", "action": "set", "key": "vt_copyPaths", "value": "Cmd+Shift+E"})"},
        SentCase{{"shortcut", "reset"}, R"({"command": "shortcuts", "action": "reset"})"},
        SentCase{{"shortcut", "reset", "sortByName", "--json"},
                 R"({"command": "shortcuts", "action": "reset", "key": "sortByName"})"}),
    nameOfCase<SentCase>);

// Each of these is a usage error with exit status 64, not the 1 that other tests expect when the
// app fails or is absent. The first surplus word is the one named: `get a b` complains about `b`.
// A stray word after `shortcut` is refused, whereas after `settings` it would become a query. The
// missing third word of `shortcut set` is called `shortcut` in the message, while `settings set`
// calls it `value`.
INSTANTIATE_TEST_SUITE_P(
    SettingsAndShortcut, ManagementRefusalTest,
    ::testing::Values(
        RefusedCase{{"settings", "get"}, 64, "Error: key is required"},
        RefusedCase{{"settings", "set", "key"}, 64, "Error: value is required"},
        RefusedCase{
            {"settings", "get", "a", "b"}, 64, "Error: The following argument was not expected: b"},
        RefusedCase{
            {"settings", "ui", "x"}, 64, "Error: The following argument was not expected: x"},
        RefusedCase{{"shortcut", "set", "showInFinder"}, 64, "Error: shortcut is required"},
        RefusedCase{{"shortcut", "reset", "a", "b"},
                    64,
                    "Error: The following argument was not expected: b"},
        RefusedCase{{"shortcut", "sortByName"},
                    64,
                    "Error: The following argument was not expected: sortByName"}),
    nameOfCase<RefusedCase>);

}  // namespace
}  // namespace settings_test
}  // namespace vantle::e2e
