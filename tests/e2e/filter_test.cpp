// `vantle filter` and `vantle script` end to end: the records they send, member for member.
#include <fstream>

#include "tests/e2e/management_cases.hpp"

namespace vantle::e2e {
namespace filter_test {
namespace {

// `--kind` travels as "key" for list and delete but as "kind" inside the payload for write.
// Options not given are left out, while an empty `--append` or `--extensions` is sent as "", and
// `--json` leaves the record unchanged. `--folders` is split at commas, empty pieces are dropped,
// and only then are blanks trimmed: "~/Pictures,,~/Desktop , " loses the piece between the two
// commas, but its last piece, a single space, survives as "". An empty text gives an empty list.
// Other texts keep their blanks, as " tmp " shows.
INSTANTIATE_TEST_SUITE_P(
    Filter, ManagementRequestTest,
    ::testing::Values(
        SentCase{{"filter"}, R"({"command": "filters", "action": "list"})"},
        SentCase{{"filter", "list", "--kind", "folder", "--json"},
                 R"({"command": "filters", "action": "list", "key": "folder"})"},
        SentCase{{"filter", "write", "Pics", "--kind", "folder", "--folders",
                  "~/Pictures,,~/Desktop , "},
                 R"({"command": "filters", "action": "write",
                     "payload": {"kind": "folder", "name": "Pics", "folders": ["~/Pictures", "~/Desktop", ""]}})"},
        SentCase{{"filter", "write", "Pics", "--kind", "folder", "--folders", ",\t a b\t,"},
                 R"({"command": "filters", "action": "write",
                     "payload": {"kind": "folder", "name": "Pics", "folders": ["a b"]}})"},
        SentCase{{"filter", "write", "Pics", "--kind", "folder", "--folders", ""},
                 R"({"command": "filters", "action": "write",
                     "payload": {"kind": "folder", "name": "Pics", "folders": []}})"},
        SentCase{{"filter", "write", "Img", "--kind", "quick", "--key", "none", "--max-depth=-1",
                  "--extensions", ""},
                 R"({"command": "filters", "action": "write",
                     "payload": {"kind": "quick", "name": "Img", "key": "none", "maxDepth": -1, "extensions": ""}})"},
        SentCase{{"filter", "write", "Img", "--kind", "quick", "--max-depth", "-1"},
                 R"({"command": "filters", "action": "write",
                     "payload": {"kind": "quick", "name": "Img", "maxDepth": -1}})"},
        SentCase{{"filter", "write", "New", "--kind", "quick", "--rename", "Old", "--json"},
                 R"({"command": "filters", "action": "write",
                     "payload": {"kind": "quick", "name": "New", "rename": "Old"}})"},
        SentCase{{"filter", "write", "Q", "--kind", "quick", "--on-by-default", "false"},
                 R"({"command": "filters", "action": "write",
                     "payload": {"kind": "quick", "name": "Q", "isDefault": false}})"},
        SentCase{{"filter",          "write", "Q",          "--kind=quick",
                  "--exclude",       " tmp ", "--match",    "files",
                  "--prepend",       "a",     "--append",   "",
                  "--raw-query",     "x y",   "--icon",     "star",
                  "--hue",           "0.75",  "--auto-off", "default",
                  "--on-by-default", "true"},
                 R"({"command": "filters", "action": "write",
                     "payload": {"kind": "quick", "name": "Q", "exclude": " tmp ", "match": "files",
                                 "prepend": "a", "append": "", "rawQuery": "x y", "icon": "star",
                                 "hue": 0.75, "autoOff": "default", "isDefault": true}})"},
        SentCase{{"filter", "write", "Q", "--kind", "quick", "--hue", "-0.5"},
                 R"({"command": "filters", "action": "write",
                     "payload": {"kind": "quick", "name": "Q", "hue": -0.5}})"},
        SentCase{{"filter", "delete", "Old", "--kind", "quick"},
                 R"({"command": "filters", "action": "delete", "key": "quick", "value": "Old"})"}),
    nameOfCase<SentCase>);

// show and delete put the script's name in "value", whereas key and write carry it as "name" in a
// payload. The true/false options are sent even when false, so "dirsOnly": false appears in the
// record; `--replace` differs, as `--replace=false` leaves no member at all. A zero or empty value
// counts as given: `--min-files 0` and `--description ""` both reach the payload. The word none is
// passed on as plain text, and the shell code keeps its quotes and "$@" unexpanded.
INSTANTIATE_TEST_SUITE_P(
    Script, ManagementRequestTest,
    ::testing::Values(
        SentCase{{"script"}, R"({"command": "scripts", "action": "list"})"},
        SentCase{{"script", "show", "tidy"},
                 R"({"command": "scripts", "action": "show", "value": "tidy"})"},
        SentCase{{"script", "delete", "tidy", "--json"},
                 R"({"command": "scripts", "action": "delete", "value": "tidy"})"},
        SentCase{
            {"script", "key", "tidy", "none"},
            R"({"command": "scripts", "action": "key", "payload": {"name": "tidy", "key": "none"}})"},
        SentCase{{"script", "write", "tidy"},
                 R"({"command": "scripts", "action": "write", "payload": {"name": "tidy"}})"},
        SentCase{{"script", "write", "tidy", "--code", "echo \"$@\"", "--replace"},
                 R"({"command": "scripts", "action": "write",
                     "payload": {"name": "tidy", "code": "echo \"$@\"", "replace": true}})"},
        SentCase{{"script", "write", "tidy", "--replace=false"},
                 R"({"command": "scripts", "action": "write", "payload": {"name": "tidy"}})"},
        SentCase{{"script", "write",       "t",    "--runner",     "zsh",   "--description",
                  "",       "--key",       "t",    "--extensions", "none",  "--min-files",
                  "0",      "--max-files", "3",    "--files-only", "true",  "--dirs-only",
                  "false",  "--confirm",   "true", "--sequential", "false", "--show-output",
                  "true",   "--json"},
                 R"({"command": "scripts", "action": "write",
                     "payload": {"name": "t", "runner": "zsh", "description": "", "key": "t",
                                 "extensions": "none", "minFiles": 0, "maxFiles": 3,
                                 "filesOnly": true, "dirsOnly": false, "confirm": true,
                                 "sequential": false, "showOutput": true}})"}),
    nameOfCase<SentCase>);

// Status 64 marks a command line that is wrong in itself, status 1 a well-formed one whose code
// file cannot be read. Choices are case-sensitive, so Quick is refused where quick is accepted.
// The hue must be a finite number: 1e999 lies beyond the range of a double (about 1.8e308), and
// JSON has no way to write nan or infinity. A missing code file is an error even with `--code`
// beside it, and the message repeats the path as typed, with its ~. The folder "." fails with the
// system's own text for a directory.
INSTANTIATE_TEST_SUITE_P(
    FilterAndScript, ManagementRefusalTest,
    ::testing::Values(
        RefusedCase{{"filter", "delete", "Old"}, 64, "Error: --kind is required"},
        RefusedCase{{"filter", "write", "Q"}, 64, "Error: --kind is required"},
        RefusedCase{{"filter", "write", "--kind", "quick"}, 64, "Error: name is required"},
        RefusedCase{{"filter", "write", "Q", "--kind", "Quick"},
                    64,
                    "Error: --kind: Quick not in {quick,folder}"},
        RefusedCase{
            {"filter", "list", "--kind", "both"}, 64, "Error: --kind: both not in {quick,folder}"},
        RefusedCase{{"filter", "write", "Q", "--kind", "quick", "--max-depth", "2.5"},
                    64,
                    "Error: --max-depth: Value 2.5 is not a whole number"},
        RefusedCase{{"filter", "write", "Q", "--kind", "quick", "--hue", "red"},
                    64,
                    "Error: --hue: Value red is not a decimal number"},
        RefusedCase{{"filter", "write", "Q", "--kind", "quick", "--on-by-default", "yes"},
                    64,
                    "Error: --on-by-default: yes not in {true,false}"},
        RefusedCase{{"filter", "write", "Q", "--kind", "quick", "--hue", "nan"},
                    64,
                    "Error: --hue: Value nan is not a decimal number"},
        RefusedCase{{"filter", "write", "Q", "--kind", "quick", "--hue", "1e999"},
                    64,
                    "Error: --hue: Value 1e999 is not a decimal number"},
        RefusedCase{{"script", "write", "t", "--confirm", "1"},
                    64,
                    "Error: --confirm: 1 not in {true,false}"},
        RefusedCase{{"script", "write", "t", "--min-files", "x"},
                    64,
                    "Error: --min-files: Value x is not a whole number"},
        RefusedCase{{"script", "key", "tidy"}, 64, "Error: key is required"},
        RefusedCase{{"script", "show"}, 64, "Error: name is required"},
        RefusedCase{{"script", "write", "t", "--code-file", "~/missing.sh", "--code", "x"},
                    1,
                    "Error: could not read ~/missing.sh: No such file or directory"},
        RefusedCase{{"script", "write", "t", "--code-file", "."},
                    1,
                    "Error: could not read .: Is a directory"}),
    nameOfCase<RefusedCase>);

using ScriptCodeFileTest = VantleTest;

TEST_F(ScriptCodeFileTest, TheFilesTextIsTheCodeAndCodeGivesWay) {
  // Quotes, line breaks, a two-byte UTF-8 letter and the final newline are all things that
  // careless escaping or trimming would change on the way into the payload.
  std::string code = "for f in \"$@\"; do\n  echo \"caf\xC3\xA9 $f\"\ndone\n";
  std::ofstream(sandbox.home + "/tidy.sh", std::ios::binary) << code;
  // The app has to be up before the command runs. Its "status" text is what the command prints,
  // with a newline added.
  startApp(Reply::json(R"({"status": "Saved tidy"})"));
  auto result = run({"script", "write", "tidy", "--code-file", "~/tidy.sh", "--code", "ignored"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, "Saved tidy\n");
  auto request = onlyRequest();
  EXPECT_EQ(request["command"], "scripts");
  // The payload member is a string that itself holds JSON, so it is parsed a second time.
  // Comparing parsed values ignores the order of members but allows no extra ones, and "ignored"
  // must not show up in place of the file's text.
  EXPECT_EQ(nlohmann::json::parse(request["payload"].get<std::string>()),
            nlohmann::json({{"name", "tidy"}, {"code", code}}));
}

TEST_F(ScriptCodeFileTest, TextThatIsNotUtf8IsRefusedAndNothingSent) {
  // 0xE9 is é in Latin-1. In UTF-8 it would open a three-byte sequence, and the newline after it
  // is no continuation byte, so the text is invalid.
  std::ofstream(sandbox.home + "/latin1.sh", std::ios::binary) << "echo caf\xE9\n";
  // The app is started although no request is expected: the empty list at the end then shows that
  // the command held back, not that there was nobody to receive it.
  startApp();
  // The bare file name also relies on the command running in the sandbox's home folder, where the
  // file was written.
  auto result = run({"script", "write", "t", "--code-file", "latin1.sh"});
  // The arguments are well formed and only the file's content is refused, hence 1 and not 64.
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "Error: could not read latin1.sh: the file is not UTF-8 text\n");
  EXPECT_TRUE(app->requests().empty());
}

}  // namespace
}  // namespace filter_test
}  // namespace vantle::e2e
