// `vantle ignore` end to end: rule lines travel as typed, paths are made absolute.
#include "tests/e2e/management_cases.hpp"

namespace vantle::e2e {
namespace ignore_test {
namespace {

// Rule lines given to `add` and `remove` keep their blanks, "~" and "..", as in " ~/x/../y ". The
// paths of `exclude` and `include` are resolved against the working folder: from "project",
// "../out" becomes "@HOME@/out", and "/x/./y//z/" becomes "/x/y/z". "rebuild" is sent only with
// --no-reindex, and --json leaves the request unchanged. The option of `include` travels as text,
// "0" when not given, and is read as a number first, so "+007" arrives as "7". A "-3" after
// --option is its value, while a rule line such as "-y" needs "--" before it.
INSTANTIATE_TEST_SUITE_P(
    Ignore, ManagementRequestTest,
    ::testing::Values(
        SentCase{{"ignore"}, R"({"command": "ignore", "action": "show"})"},
        SentCase{{"ignore", "--json"}, R"({"command": "ignore", "action": "show"})"},
        SentCase{{"ignore", "show", "blocklist-prefix"},
                 R"({"command": "ignore", "action": "show", "key": "blocklist-prefix"})"},
        SentCase{{"ignore", "show", "/Volumes/No Such"},
                 R"({"command": "ignore", "action": "show", "key": "/Volumes/No Such"})"},
        SentCase{
            {"ignore", "add", "home", "*.log", "node_modules/"},
            R"({"command": "ignore", "action": "add", "key": "home", "paths": ["*.log", "node_modules/"]})"},
        SentCase{
            {"ignore", "add", "home", "*.log", "--no-reindex", "--json"},
            R"({"command": "ignore", "action": "add", "key": "home", "paths": ["*.log"], "rebuild": false})"},
        SentCase{
            {"ignore", "add", "blocklist-contains", "!keep", " ~/x/../y ", "./a"},
            R"({"command": "ignore", "action": "add", "key": "blocklist-contains", "paths": ["!keep", " ~/x/../y ", "./a"]})"},
        SentCase{
            {"ignore", "remove", "--no-reindex", "root", "--", "x", "-y"},
            R"({"command": "ignore", "action": "remove", "key": "root", "paths": ["x", "-y"], "rebuild": false})"},
        SentCase{
            {"ignore", "remove", "system", "/usr/share/*"},
            R"({"command": "ignore", "action": "remove", "key": "system", "paths": ["/usr/share/*"]})"},
        SentCase{{"ignore", "exclude", "./build"},
                 R"({"command": "ignore", "action": "exclude", "paths": ["@HOME@/project/build"]})",
                 "project"},
        SentCase{
            {"ignore", "exclude", "~/Library/Caches", "/x/./y//z/", "../out", "--json"},
            R"({"command": "ignore", "action": "exclude", "paths": ["@HOME@/Library/Caches", "/x/y/z", "@HOME@/out"]})",
            "project"},
        SentCase{
            {"ignore", "include", "~/Downloads/x"},
            R"({"command": "ignore", "action": "include", "paths": ["@HOME@/Downloads/x"], "value": "0"})"},
        SentCase{
            {"ignore", "include", "notes/tmp", "--option", "2"},
            R"({"command": "ignore", "action": "include", "paths": ["@HOME@/a/notes/tmp"], "value": "2"})",
            "a"},
        SentCase{{"ignore", "include", "/p", "--option=-1"},
                 R"({"command": "ignore", "action": "include", "paths": ["/p"], "value": "-1"})"},
        SentCase{{"ignore", "include", "/p", "--option", "-3"},
                 R"({"command": "ignore", "action": "include", "paths": ["/p"], "value": "-3"})"},
        SentCase{{"ignore", "include", "/p", "--option", "+007"},
                 R"({"command": "ignore", "action": "include", "paths": ["/p"], "value": "7"})"}),
    nameOfCase<SentCase>);

// Arguments are asked for in order: `add` alone lacks its target, `add home` its lines, and a flag
// such as --no-reindex does not count as a line. The number with twenty nines is above the largest
// 64-bit value, about 1.8 * 10^19, and is refused with the same message as "two" instead of being
// cut to fit. `show` takes at most one key. "rebuild" is a field of the request and not an option,
// so --rebuild is refused even where `add` would take further lines.
INSTANTIATE_TEST_SUITE_P(
    Ignore, ManagementRefusalTest,
    ::testing::Values(
        RefusedCase{{"ignore", "add", "home"}, 64, "Error: lines is required"},
        RefusedCase{{"ignore", "add"}, 64, "Error: target is required"},
        RefusedCase{{"ignore", "remove", "home", "--no-reindex"}, 64, "Error: lines is required"},
        RefusedCase{{"ignore", "exclude"}, 64, "Error: paths is required"},
        RefusedCase{{"ignore", "include"}, 64, "Error: path is required"},
        RefusedCase{{"ignore", "include", "/p", "--option", "two"},
                    64,
                    "Error: --option: Value two is not a whole number"},
        RefusedCase{{"ignore", "include", "/p", "--option", "0x10"},
                    64,
                    "Error: --option: Value 0x10 is not a whole number"},
        RefusedCase{{"ignore", "include", "/p", "--option", "99999999999999999999"},
                    64,
                    "Error: --option: Value 99999999999999999999 is not a whole number"},
        RefusedCase{{"ignore", "show", "home", "root"},
                    64,
                    "Error: The following argument was not expected: root"},
        RefusedCase{{"ignore", "add", "home", "x", "--rebuild"},
                    64,
                    "Error: The following argument was not expected: --rebuild"}),
    nameOfCase<RefusedCase>);

}  // namespace
}  // namespace ignore_test
}  // namespace vantle::e2e
