// Gitignore-style lines read and matched as git reads them.
#include "app/rules/gitignore_pattern.hpp"

#include <gtest/gtest.h>

#include <chrono>

namespace vantle::app {
namespace gitignore_pattern_test {
namespace {

// Reads single lines with GitignorePattern::parse, which gives an empty result for a line that can
// match nothing, and asks the pattern about paths relative to the list's folder. GitignoreList
// puts lines together and lets the last match decide, while literalPatternLine goes the other way
// and turns a path into a line for that path alone. A pattern is asked about one path at a time,
// without its parents being judged first.
struct Case {
  std::string line;
  std::string path;  // relative to the list's folder
  // Stated by the row, as none of these paths has to exist; a line ending in "/" matches only when
  // this is true.
  bool isDir;
  bool matches;
};

// A match speaks for the path itself and not for what lies below it: "*.log" takes the folder
// a.log but not a.log/inner. A caller that wants whole folders left out has to ask about the
// parents too.
TEST(GitignorePattern, MatchesAsGitDoes) {
  for (const Case& c : std::vector<Case>{
           // No "/" but at the end: the last component, at any depth.
           {"*.log", "a.log", false, true},
           {"*.log", "deep/er/a.log", false, true},
           {"*.log", "a.log", true, true},
           {"*.log", "a.logx", false, false},
           {"*.log", "a.log/inner", false, false},
           // A trailing "/": folders only.
           {"node_modules/", "node_modules", true, true},
           {"node_modules/", "x/node_modules", true, true},
           {"node_modules/", "node_modules", false, false},
           // A leading or middle "/": tied to the list's folder.
           {"/build", "build", false, true},
           {"/build", "src/build", false, false},
           {"doc/frotz", "doc/frotz", true, true},
           {"doc/frotz", "a/doc/frotz", true, false},
           {"a/*.c", "a/x.c", false, true},
           {"a/*.c", "a/b/x.c", false, false},
           // "**" forms.
           {"**/tmp", "tmp", true, true},
           {"**/tmp", "a/b/tmp", true, true},
           {"**/tmp", "a/tmpx", true, false},
           {"abc/**", "abc/x", false, true},
           {"abc/**", "abc/x/y", false, true},
           {"abc/**", "abc", true, false},
           {"a/**/b", "a/b", false, true},
           {"a/**/b", "a/x/y/b", false, true},
           {"a/**/b", "a/xb", false, false},
           {"a**b", "axxb", false, true},
           {"a**b", "x/a/b", false, false},
           {"**/", "anything", true, true},
           {"**/", "anything", false, false},
           // Wildcards never cross a "/".
           {"foo*bar", "fooxbar", false, true},
           {"foo*bar", "foo/bar", false, false},
           {"?.txt", "a.txt", false, true},
           {"?.txt", "ab.txt", false, false},
           {"[abc].txt", "b.txt", false, true},
           {"[abc].txt", "d.txt", false, false},
           {"[!abc].txt", "d.txt", false, true},
           {"[^abc].txt", "a.txt", false, false},
           {"[a-c]x", "bx", false, true},
           {"[a-c]x", "dx", false, false},
           {"[]]", "]", false, true},
           {"[[:digit:]]*", "1abc", false, true},
           {"[[:digit:]]*", "abc", false, false},
           // Escapes and spaces.
           {"\\#hash", "#hash", false, true},
           {"\\!bang", "!bang", false, true},
           {"\\*star", "*star", false, true},
           {"\\*star", "xstar", false, false},
           {"trailing   ", "trailing", false, true},
           {"trailing   ", "trailing ", false, false},
           {"space\\ ", "space ", false, true},
           {"space\\ ", "space", false, false},
           // Case matters.
           {"*.LOG", "a.log", false, false},
       }) {
    auto pattern = GitignorePattern::parse(c.line);
    ASSERT_TRUE(pattern) << c.line;
    EXPECT_EQ(pattern->matches(c.path, c.isDir), c.matches)
        << "\"" << c.line << "\" against \"" << c.path << "\"" << (c.isDir ? " (folder)" : "");
  }
}

TEST(GitignorePattern, LinesThatMatchNothingAreNotPatterns) {
  // Besides blanks, comments and bare signs, an unclosed bracket, a backslash with nothing after
  // it and an unknown class name make the whole line void; they are not read as plain text.
  for (const char* line :
       {"", "#comment", "# *.log", "!", "   ", "/", "[abc", "x\\", "[[:nope:]]"}) {
    EXPECT_FALSE(GitignorePattern::parse(line)) << "\"" << line << "\"";
  }
  auto exception = GitignorePattern::parse("!keep.log");
  ASSERT_TRUE(exception);
  EXPECT_TRUE(exception->exception());
  // matches tells only whether the text after "!" fits. That the line lets the path back in is
  // told by exception, so a caller must look at both.
  EXPECT_TRUE(exception->matches("keep.log", false));
}

// Trying every way to place the eight a's of the pattern among 200 would take more than 10^13
// attempts before failing for want of a b. The limit of a second therefore rules out a matcher
// that backtracks through every star.
TEST(GitignorePattern, ManyStarsDoNotTakeForever) {
  auto pattern = GitignorePattern::parse("*a*a*a*a*a*a*a*a*b");
  ASSERT_TRUE(pattern);
  std::string text(200, 'a');
  auto started = std::chrono::steady_clock::now();
  EXPECT_FALSE(pattern->matches(text, false));
  // With the b added the same text must match, so the speed cannot come from giving up early.
  EXPECT_TRUE(pattern->matches(text + "b", false));
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1));
}

TEST(GitignoreList, TheLastLineThatMatchesDecides) {
  GitignoreList list({"# logs", "*.log", "", "!keep*.log", "keep-not.log", "build/"});
  struct Row {
    std::string path;
    bool isDir;
    std::optional<size_t> line;
    bool ignored;
  };
  for (const Row& row : std::vector<Row>{
           {"a.log", false, 1, true},
           {"keep.log", false, 3, false},
           {"keep-not.log", false, 4, true},
           {"build", true, 5, true},
           {"build", false, std::nullopt, false},
           {"main.c", false, std::nullopt, false},
       }) {
    auto decision = list.decide(row.path, row.isDir);
    ASSERT_EQ(decision.has_value(), row.line.has_value()) << row.path;
    if (!decision) continue;
    EXPECT_EQ(decision->line, *row.line) << row.path;
    EXPECT_EQ(decision->ignored, row.ignored) << row.path;
  }
  EXPECT_EQ(list.linesMatching("keep-not.log", false), (std::vector<size_t>{1, 4}));
}

TEST(GitignoreList, ALiteralLineMatchesExactlyItsPath) {
  for (std::string path : {"plain.txt", "a*b", "x[1]", "we?ird", "back\\slash", "trail ", "#x",
                           "!y", "dir/sub/file"}) {
    std::string line = literalPatternLine(path);
    auto pattern = GitignorePattern::parse(line);
    ASSERT_TRUE(pattern) << line;
    EXPECT_TRUE(pattern->matches(path, false)) << line;
    // Plain.txt holds no "/", so as a bare line it would match at any depth; the line made from it
    // has to be tied to the list's folder.
    EXPECT_FALSE(pattern->matches("other/" + path, false)) << line;
    EXPECT_FALSE(pattern->matches(path + "x", false)) << line;
  }
  EXPECT_FALSE(GitignorePattern::parse(literalPatternLine("a*b"))->matches("aXb", false));
}

}  // namespace
}  // namespace gitignore_pattern_test
}  // namespace vantle::app
