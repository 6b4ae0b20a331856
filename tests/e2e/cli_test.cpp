// The command line as a whole: routing, help, usage errors, the hand-over and completions.
#include <unistd.h>

#include "tests/e2e/vantle_run.hpp"

namespace vantle::e2e {
namespace cli_test {
namespace {

using CliTest = VantleTest;

// Runs the tool with many argument lists and checks what it settles by itself: help pages, usage
// errors, the hand-over to a shell and the completion scripts. Help is checked by looking for
// fragments of a page, or by comparing two ways of asking for the same page. The usage table does
// start the app, but only to prove that no request reached it. The bash script is not just
// compared as text: it is loaded into a real bash and asked for completions.
TEST_F(CliTest, RootHelpListsVisibleCommandsOnly) {
  auto result = run({"--help"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "");
  EXPECT_NE(result.out.find("Vantle: fast fuzzy file search from the command line"),
            std::string::npos);
  for (const char* name :
       {"search",  "reindex", "status",     "recents", "changes",  "index",  "open",
        "explain", "why",     "settings",   "filter",  "script",   "volume", "mac",
        "cloud",   "scope",   "everything", "ignore",  "shortcut", "mcp",    "logs"}) {
    // The line break, the two spaces and the space after the name tie the match to a row of the
    // command list. Without them "index" would be found inside "reindex".
    EXPECT_NE(result.out.find("\n  " + std::string(name) + " "), std::string::npos) << name;
  }
  // These four may not appear anywhere on the page, not just in the list, so an abstract that uses
  // the word "version" fails here too.
  EXPECT_EQ(result.out.find("catch-up"), std::string::npos);
  EXPECT_EQ(result.out.find("alfred"), std::string::npos);
  EXPECT_EQ(result.out.find("keep-debug-logs-daemon"), std::string::npos);
  EXPECT_EQ(result.out.find("version"), std::string::npos);
  EXPECT_EQ(run({"-h"}).out, result.out);
  EXPECT_EQ(run({"help"}).out, result.out);
}

TEST_F(CliTest, HelpSubcommandShowsTheSamePageAsTheHelpFlag) {
  // The first element names its type so that the bare braces after it can take it over. "changes
  // list" covers a command below another one.
  for (std::vector<std::string> path :
       {std::vector<std::string>{"search"}, {"changes", "list"}, {"mcp"}, {"volume"}}) {
    std::vector<std::string> viaHelp{"help"};
    viaHelp.insert(viaHelp.end(), path.begin(), path.end());
    std::vector<std::string> viaFlag = path;
    viaFlag.push_back("--help");
    auto a = run(viaHelp);
    auto b = run(viaFlag);
    EXPECT_EQ(a.status, 0);
    EXPECT_EQ(b.status, 0);
    // Two empty pages would also be equal, so the comparison below needs this.
    EXPECT_FALSE(a.out.empty());
    EXPECT_EQ(a.out, b.out) << path.back();
  }
}

TEST_F(CliTest, HelpPagesCarryAbstractsAndDiscussions) {
  auto reindex = run({"reindex", "--help"});
  EXPECT_NE(reindex.out.find("Trigger reindexing of the filesystem"), std::string::npos);
  // The match spans a paragraph break, so it fails if the paragraphs of a discussion are run
  // together.
  EXPECT_NE(reindex.out.find("finishes.\n\nWith --rebuild, the same walk"), std::string::npos);
  auto volume = run({"volume", "--help"});
  // The 45 spaces put the second line under the description column; wrapping or trimming the text
  // would lose them.
  EXPECT_NE(volume.out.find("vantle volume index-hidden|skip-hidden <volume>\n" +
                            std::string(45, ' ') + "hidden files on a network share"),
            std::string::npos);
  EXPECT_NE(volume.out.find("and their icon."), std::string::npos);
  auto mcp = run({"mcp", "--help"});
  EXPECT_NE(mcp.out.find("status"), std::string::npos);
  // The line break and the two spaces limit this to a row of the list: "serve" may still be
  // mentioned elsewhere on the page.
  EXPECT_EQ(mcp.out.find("\n  serve"), std::string::npos);
}

TEST_F(CliTest, DiscussionsOfTheOneLevelManagementCommandsStandAsWritten) {
  struct Case {
    const char* command;
    std::string discussion;
  };
  // The texts are compared with their line breaks and column spaces, so any change to a
  // discussion, even in its spacing, has to be made here as well.
  for (const Case& c :
       {Case{"mac",
             "vantle mac list\n"
             "vantle mac discover                       Macs on the tailnet or the local network "
             "with File server on\n"
             "vantle mac add <name or pairing link>\n"
             "vantle mac remove|enable|disable <name>\n"
             "vantle mac every-search|filter-only <name>   in default results, or only with it "
             "picked in the filter menu (the default)"},
        Case{"cloud",
             "vantle cloud list\n"
             "vantle cloud enable|disable <name or path>\n"
             "vantle cloud refresh [<name or path>]      list online-only folders again now"},
        Case{"everything",
             "vantle everything status\n"
             "vantle everything on|off\n"
             "vantle everything delete      removes the saved index\n"
             "After a delete, the next Everything search walks the local disks again."}}) {
    auto result = run({c.command, "--help"});
    EXPECT_EQ(result.status, 0);
    // The discussion follows the abstract and a blank line, and is followed by a blank line.
    EXPECT_NE(result.out.find(".\n\n" + c.discussion + "\n\n"), std::string::npos)
        << c.command << "\n"
        << result.out;
  }
}

TEST_F(CliTest, GroupWithoutDefaultShowsItsHelp) {
  struct Case {
    const char* group;
    std::vector<const char*> children;
  };
  // A group named alone is a request for help and ends with 0, whereas "index nothing" is a usage
  // error in the table below. "alfred" is missing from the root page but still has a page of its
  // own.
  for (const Case& c : {Case{"index", {"add", "remove", "has"}}, Case{"logs", {"persist"}},
                        Case{"alfred", {"search", "reindex"}}}) {
    auto result = run({c.group});
    EXPECT_EQ(result.status, 0) << c.group;
    EXPECT_EQ(result.err, "") << c.group;
    for (const char* child : c.children) {
      EXPECT_NE(result.out.find(std::string("\n  ") + child + " "), std::string::npos)
          << c.group << " " << child;
    }
  }
}

// One row: the arguments, the whole first line of the error text, and how the text after "Usage: "
// begins.
struct UsageCase {
  std::vector<std::string> args;
  std::string firstLine;
  std::string usageOf;
};

// GoogleTest finds this by its name and argument type when it prints a parameter; without it a
// failing row would show up as raw bytes.
void PrintTo(const UsageCase& c, std::ostream* out) {
  for (const auto& arg : c.args) *out << arg << ' ';
}

class UsageErrorTest : public VantleTest, public ::testing::WithParamInterface<UsageCase> {};

TEST_P(UsageErrorTest, PrintsErrorAndUsageAndSendsNothing) {
  // The app has to be running for the last check to mean something: a request would have had
  // somewhere to go.
  startApp();
  auto result = run(GetParam().args);
  // Usage errors have a status of their own, apart from the 1 that a refused or unanswered request
  // gives.
  EXPECT_EQ(result.status, 64);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err.substr(0, result.err.find('\n')), GetParam().firstLine);
  // This matches the beginning of the usage line only, so a row with plain "vantle" accepts the
  // usage of any command.
  EXPECT_NE(result.err.find("\nUsage: " + GetParam().usageOf), std::string::npos) << result.err;
  EXPECT_TRUE(app->requests().empty());
}

// Arguments without a command belong to search, and "changes" without one to "changes list", as
// the usage lines show. The "-3" after -c is taken as its value, not as an option. Numbers are
// plain decimals: 0x10, inf and nan are refused. Where a row of "why" has two mistakes,
// --all-drives with --scope is reported before the count of 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, UsageErrorTest,
    ::testing::Values(
        UsageCase{{"--count", "0", "notes"}, "Error: --count must be 1 or more", "vantle search"},
        UsageCase{
            {"search", "-c", "-3", "notes"}, "Error: --count must be 1 or more", "vantle search"},
        UsageCase{{"-s", "--count", "0", "x"}, "Error: --count must be 1 or more", "vantle search"},
        UsageCase{
            {"recents", "--count", "0"}, "Error: --count must be 1 or more", "vantle recents"},
        UsageCase{{}, "Error: query is required", "vantle search"},
        UsageCase{{"--unknown"},
                  "Error: The following argument was not expected: --unknown",
                  "vantle search"},
        UsageCase{{"--count", "many", "x"},
                  "Error: --count: Value many is not a whole number",
                  "vantle search"},
        UsageCase{{"recents", "-c", "0x10"},
                  "Error: --count: Value 0x10 is not a whole number",
                  "vantle recents"},
        UsageCase{{"search", "--port", "70000", "x"},
                  "Error: --port must be 1 to 65535",
                  "vantle search"},
        UsageCase{{"status", "recents"},
                  "Error: The following argument was not expected: recents",
                  "vantle status"},
        UsageCase{{"--keep-debug-logs-daemon"},
                  "Error: The following argument was not expected: --keep-debug-logs-daemon",
                  "vantle search"},
        UsageCase{{"index", "nothing"},
                  "Error: The following argument was not expected: nothing",
                  "vantle index"},
        UsageCase{{"help", "nosuch"}, "Error: Unknown command 'nosuch'", "vantle"},
        UsageCase{{"why", "invoice", "--all-drives", "--count", "0", "--scope", "home"},
                  "Error: --all-drives cannot be combined with --scope",
                  "vantle why"},
        UsageCase{{"why", "invoice", "-c", "0"}, "Error: --count must be 1 or more", "vantle why"},
        UsageCase{{"why"}, "Error: query is required", "vantle why"},
        UsageCase{
            {"changes", "-c", "0"}, "Error: --count must be 1 or more", "vantle changes list"},
        UsageCase{{"changes", "list", "--since", "inf"},
                  "Error: --since: Value inf is not a decimal number",
                  "vantle changes list"},
        UsageCase{{"changes", "--for", "nan"},
                  "Error: --for: Value nan is not a decimal number",
                  "vantle changes list"},
        UsageCase{{"changes", "hide"}, "Error: paths is required", "vantle changes hide"},
        UsageCase{
            {"changes", "unhide", "--json"}, "Error: paths is required", "vantle changes unhide"},
        UsageCase{{"index", "add"}, "Error: paths is required", "vantle index add"},
        UsageCase{{"explain", "--json"}, "Error: paths is required", "vantle explain"},
        UsageCase{{"open", "--reveal"}, "Error: paths is required", "vantle open"},
        UsageCase{{"reindex", "extra"},
                  "Error: The following argument was not expected: extra",
                  "vantle reindex"},
        UsageCase{{"--generate-completion-script", "tcsh"},
                  "Error: --generate-completion-script takes one of bash, zsh or fish",
                  "vantle"}));

TEST_F(CliTest, HandOverRunsTheShellWithTheRemainingArguments) {
  // The shell takes the first word after the script as $0 and the next as $1, hence
  // "first|second". The 7 shows that the shell's status becomes the tool's own.
  auto result =
      run({"--keep-debug-logs-daemon", "-c", "echo \"$0|$1\"; exit 7", "first", "second"});
  EXPECT_EQ(result.out, "first|second\n");
  EXPECT_EQ(result.status, 7);
}

TEST_F(CliTest, BashCompletionOffersCommandsAndOptionsOfTheCommandBeingTyped) {
  auto script = run({"--generate-completion-script", "bash"});
  ASSERT_EQ(script.status, 0);
  std::string file = sandbox.root + "/vantle.bash";
  FILE* out = fopen(file.c_str(), "w");
  fputs(script.out.c_str(), out);
  fclose(out);
  // Does by hand what bash does on a Tab: sets the words and the index of the one being typed,
  // calls the completion function and prints its offers joined by spaces. `words` is shell text,
  // so '' stands for an empty word, as after "vantle changes " with nothing typed yet.
  auto complete = [&](const std::string& words, int current) {
    auto result = testing::runProcess(
        {"bash", "-c",
         "source " + file + "; COMP_WORDS=(" + words + "); COMP_CWORD=" + std::to_string(current) +
             "; _vantle; echo \"${COMPREPLY[*]}\""},
        sandbox.environment());
    EXPECT_EQ(result.status, 0) << result.err;
    return result.out;
  };
  EXPECT_EQ(complete("vantle chan", 1), "changes\n");
  EXPECT_EQ(complete("vantle changes ''", 2), "list hide unhide hidden --help -h\n");
  EXPECT_EQ(complete("vantle search --dir", 2), "--dirs-only\n");
  EXPECT_EQ(complete("vantle ca", 1), "\n");  // catch-up is hidden
}

TEST_F(CliTest, OtherShellsGetScriptsToo) {
  auto zsh = run({"--generate-completion-script", "zsh"});
  EXPECT_EQ(zsh.status, 0);
  // Searching backwards from position 0 can only match at the very start, and zsh needs the
  // #compdef tag on the first line.
  EXPECT_EQ(zsh.out.rfind("#compdef vantle\n", 0), 0u);
  EXPECT_NE(zsh.out.find("'vantle changes' 'list hide unhide hidden --help -h'"),
            std::string::npos);
  auto fish = run({"--generate-completion-script", "fish"});
  EXPECT_EQ(fish.status, 0);
  // A single quote inside single-quoted shell text is written '\'' and the C++ literal doubles the
  // backslash. Fish therefore sees the condition test (__vantle_node) = 'vantle'.
  EXPECT_NE(fish.out.find("complete -c vantle -n 'test (__vantle_node) = '\\''vantle'\\''' -f -a "
                          "'search' -d 'Search for files'"),
            std::string::npos)
      << fish.out.substr(0, 600);
}

}  // namespace
}  // namespace cli_test
}  // namespace vantle::e2e
