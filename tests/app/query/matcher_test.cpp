// Matching names against query words, and the order that the scores give.
#include "app/query/matcher.hpp"

#include <gtest/gtest.h>

namespace vantle::app {
namespace matcher_test {
namespace {

// One row of the table below. The same fuzzy flag goes both to the parsing of the word and to the
// match, so a row tests the two under one setting.
struct KindCase {
  std::string name;
  std::string word;
  bool fuzzy;
  MatchKind expected;
};

class MatchKindTest : public ::testing::TestWithParam<KindCase> {};

TEST_P(MatchKindTest, FindsTheBestKindOfMatch) {
  const KindCase& c = GetParam();
  // No word in the table holds a space, so the query has one word and words[0] is the whole of it.
  // Both forms of the name are handed over: "myNotes.txt" must come out as a word start and
  // "footnotes.txt" as a mere substring, and the capital that tells them apart is gone once the
  // name is folded.
  auto query = parseQuery(c.word, c.fuzzy);
  ASSERT_TRUE(query);
  std::string folded;
  foldInto(c.name, folded);
  EXPECT_EQ(matchWord(c.name, folded, query->words[0], c.fuzzy), c.expected);
}

// Rows that differ in one thing mark the borders between kinds: "n-o-t-e-s" is scattered with
// fuzzy on and nothing with it off, "seton" has the right letters in the wrong order, and "note"
// runs out before the last letter. The tests are named by index because gtest takes only letters,
// digits and underscores there, so a row put in the middle renames those after it.
INSTANTIATE_TEST_SUITE_P(
    Kinds, MatchKindTest,
    ::testing::Values(KindCase{"notes", "notes", true, MatchKind::exact},
                      KindCase{"Notes", "NOTES", true, MatchKind::exact},
                      KindCase{"notes.txt", "notes", true, MatchKind::prefix},
                      KindCase{"my-notes.txt", "notes", true, MatchKind::wordStart},
                      KindCase{"my notes.txt", "notes", true, MatchKind::wordStart},
                      KindCase{"myNotes.txt", "notes", true, MatchKind::wordStart},
                      KindCase{"report2023.pdf", "2023", true, MatchKind::wordStart},
                      KindCase{"footnotes.txt", "notes", true, MatchKind::substring},
                      KindCase{"n-o-t-e-s", "notes", true, MatchKind::scattered},
                      KindCase{"n-o-t-e-s", "notes", false, MatchKind::none},
                      KindCase{"seton", "notes", true, MatchKind::none},
                      KindCase{"note", "notes", true, MatchKind::none},
                      // a later occurrence at a word start beats an earlier one inside a word
                      KindCase{"annotate-notes", "notes", true, MatchKind::wordStart},
                      KindCase{"caf\xc3\xa9", "caf\xc3\xa9", true, MatchKind::exact}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

// Matches one name under the given folders with fuzzy on. The parsed query is used without a
// check, so the text must hold at least one word.
std::optional<Match> matchName(const std::string& query, const std::string& name,
                               const std::string& folders = "") {
  auto parsed = parseQuery(query, true);
  // The context answers questions about the folders through two callbacks. They capture by
  // reference, which holds because the context does not outlive this call. With no folders given,
  // the path of "notes.md" is "/notes.md".
  EntryContext context;
  context.inFolders = [&](const QueryWord& word) { return containsFolded(folders, word.folded); };
  context.path = [&] { return folders + "/" + name; };
  return matchEntry(*parsed, name, context);
}

TEST(MatcherTest, ScoresFollowTheKindOfMatch) {
  // One name for each kind of match, from exact down to scattered, so the order of this list is
  // what is being tested.
  std::vector<std::string> bestFirst = {"notes", "notes.txt", "my-notes.txt", "footnotes.txt",
                                        "n-o-t-e-s.txt"};
  // Comparing neighbours is enough, as four pairs in order put all five names in order. Quality is
  // checked beside the score, so that both rank the kinds alike.
  for (size_t i = 0; i + 1 < bestFirst.size(); ++i) {
    auto better = matchName("notes", bestFirst[i]);
    auto worse = matchName("notes", bestFirst[i + 1]);
    ASSERT_TRUE(better && worse);
    EXPECT_GT(better->score, worse->score) << bestFirst[i] << " vs " << bestFirst[i + 1];
    EXPECT_GT(better->quality, worse->quality);
  }
}

TEST(MatcherTest, ShorterNamesWinAmongEqualMatches) {
  // Both names begin with the word, so the kind is the same and only the length, 8 characters
  // against 18, can decide.
  EXPECT_GT(matchName("notes", "notes.md")->score, matchName("notes", "notes-2019-full.md")->score);
}

TEST(MatcherTest, ShallowerPathsWinThroughTheDepthBonus) {
  EXPECT_GT(depthBonus(0), depthBonus(1));
  EXPECT_GT(depthBonus(1), depthBonus(5));
  // Even very far down the bonus must not turn negative, or depth would take points away instead
  // of merely adding fewer.
  EXPECT_GE(depthBonus(1000), 0);
}

TEST(MatcherTest, EveryWordMustMatchTheNameOrAFolderAbove) {
  // Here "draft" is found in the name and "notes" through the inFolders callback. With docs as the
  // folder, "notes" is found nowhere, and that one word fails the entry although "draft" still
  // matches.
  EXPECT_TRUE(matchName("draft notes", "draft.txt", "/home/me/notes"));
  EXPECT_FALSE(matchName("draft notes", "draft.txt", "/home/me/docs"));
  // Both words in the name beat one word in a folder.
  EXPECT_GT(matchName("draft notes", "notes-draft.txt", "/x")->score,
            matchName("draft notes", "draft.txt", "/notes")->score);
}

TEST(MatcherTest, AFolderNameAloneDoesNotMakeEverythingInsideAHit) {
  // Unlike "draft notes" above, no word here is found in the name itself, so the folder's match
  // does not count.
  EXPECT_FALSE(matchName("notes", "readme.txt", "/home/me/notes"));
}

TEST(MatcherTest, PathWordsMatchAnywhereInThePath) {
  // A word with a slash is looked for in the joined path, so "me/docs" can span two folders of
  // "/home/me/docs/report.pdf". In the second case "report" matches, but the path lacks "me/docs".
  EXPECT_TRUE(matchName("me/docs report", "report.pdf", "/home/me/docs"));
  EXPECT_FALSE(matchName("me/docs report", "report.pdf", "/home/me/other"));
}

TEST(MatcherTest, QueriesWithoutWordsAreRefused) {
  EXPECT_FALSE(parseQuery("", true));
  EXPECT_FALSE(parseQuery(" \t ", true));
  // Runs of spaces, also at the ends, must not give empty words. The count is asserted before
  // words[1] is read.
  auto query = parseQuery("  two   words ", true);
  ASSERT_TRUE(query);
  ASSERT_EQ(query->words.size(), 2u);
  EXPECT_EQ(query->words[1].folded, "words");
  EXPECT_EQ(query->nameMasks.size(), 2u) << "a name must hold the characters of some word";
  EXPECT_TRUE(parseQuery("a/b", true)->nameMasks.empty()) << "a path word rules no name out";
}

// Marked words: negated, literal and anchored, in the name and (with a /) in the path.
TEST(MatcherTest, MarkedWordsHoldWhereTheySay) {
  // Builds a word with its marks set by hand, in whatever order they are given, so that matching
  // is tested apart from the query parser. Unlike that parser, which makes "^lib" literal too, an
  // anchor here leaves the literal flag alone.
  auto marked = [](std::string text, std::string marks) {
    QueryWord word = queryWord(text);
    word.negated = marks.find('!') != std::string::npos;
    // A negated word is literal as well: if scattered letters counted, leaving out "tmp" would
    // also drop "template.txt".
    word.literal = marks.find('\'') != std::string::npos || word.negated;
    word.atStart = marks.find('^') != std::string::npos;
    word.atEnd = marks.find('$') != std::string::npos;
    return word;
  };
  struct Case {
    std::vector<QueryWord> words;
    std::string folders;
    std::string name;
    bool hit;
  };
  for (const Case& c : std::vector<Case>{
           {{marked("lib", "^")}, "/usr", "libfoo.so", true},
           {{marked("lib", "^")}, "/usr", "mylib.so", false},
           // An anchored word is the name's, never a folder's.
           {{marked("lib", "^")}, "/lib", "foo.so", false},
           {{marked("end.h", "$")}, "/src", "backend.h", true},
           {{marked("end.h", "$")}, "/src", "end.hpp", false},
           {{marked("end.h", "^$")}, "/src", "End.H", true},
           {{marked("end.h", "^$")}, "/src", "xend.h", false},
           {{marked("bcknd", "'")}, "/src", "backend.h", false},
           {{marked("bcknd", "")}, "/src", "backend.h", true},
           {{marked("foo", "!"), marked("bar", "")}, "/src", "bar.txt", true},
           {{marked("foo", "!"), marked("bar", "")}, "/src", "foo-bar.txt", false},
           // Negated alone: everything without it.
           {{marked("tmp", "!")}, "/src", "notes.txt", true},
           {{marked("tmp", "!")}, "/src", "notes.TMP", false},
           {{marked("/src/", "!")}, "/src", "notes.txt", false},
           {{marked("/src/", "!")}, "/doc", "notes.txt", true},
           // A path word alone finds what the path holds.
           {{marked("src/no", "")}, "/src", "notes.txt", true},
           {{marked("/src/notes.txt", "$")}, "/src", "notes.txt", true},
           {{marked("/src", "^")}, "/src", "notes.txt", true},
           {{marked("/src", "^")}, "/x/src", "notes.txt", false},
       }) {
    // The fuzzy flag is left at its default, and the unmarked "bcknd" row depends on that being
    // on: it finds "backend.h" only by scattered letters, which the literal row refuses.
    Query query;
    query.words = c.words;
    // Must come after the words are in place. The ceiling test below likewise calls it again once
    // it has changed words that were already parsed.
    query.finish();
    EntryContext context;
    context.inFolders = [&](const QueryWord& word) {
      return containsFolded(c.folders, word.folded);
    };
    context.path = [&] { return c.folders + "/" + c.name; };
    EXPECT_EQ(matchEntry(query, c.name, context).has_value(), c.hit)
        << c.folders << "/" << c.name << " word " << c.words.front().folded;
  }
}

// A search ranks only the entries whose ceiling could still make its list, so no match may score
// above its ceiling; the ceiling of the name itself is its score when the name is the word.
TEST(MatcherTest, NoMatchScoresAboveItsCeiling) {
  // The folder holds both "2023" and "report", so a word missing from the name can still match
  // through it. The ceiling has to leave room for that.
  const std::string folders = "/home/me/2023 reports";
  for (const char* text : {"report", "rep 2023", "notes !draft", "^rep", "port$", "'notes",
                           "report notes", "reports/ x", "q"}) {
    auto query = parseQuery(text, true);
    ASSERT_TRUE(query);
    if (std::string_view(text) == "^rep") query->words[0].atStart = true;
    if (std::string_view(text) == "port$") query->words[0].atEnd = true;
    // Runs for every text, so it also clears the flag where there is no "!". For "notes !draft"
    // the last word becomes negated and its folded text is replaced by the bare "draft".
    query->words.back().negated = std::string_view(text).find('!') != std::string_view::npos;
    if (query->words.back().negated) query->words.back().folded = "draft";
    query->finish();
    for (const char* name : {"report", "Report.pdf", "my-report-2023.txt", "r-e-p-o-r-t", "notes",
                             "2023", "annual REPORT notes", "x", "export", "porter"}) {
      EntryContext context;
      context.inFolders = [&](const QueryWord& word) {
        return containsFolded(folders, word.folded);
      };
      context.path = [&] { return folders + "/" + name; };
      auto match = matchEntry(*query, name, context);
      if (!match) continue;
      // One flag for each query word, in the query's order, set only when the name itself holds
      // the word. For "rep 2023" and "Report.pdf" that is 1, 0, as "2023" comes from the folder.
      // Negated and path words get 0 but keep their place.
      std::vector<uint8_t> inName;
      for (const QueryWord& word : query->words) {
        inName.push_back(!word.negated && !word.pathWord && nameHolds(name, word, query->fuzzy));
      }
      EXPECT_GE(scoreCeiling(*query, name, inName), match->score) << text << " in " << name;
    }
  }
  auto word = parseQuery("report", true);
  // Pins the ceiling from the other side: a bound that was far too high would pass the whole loop
  // above, but not this equality.
  EXPECT_EQ(scoreCeiling(*word, "report", {1}), matchName("report", "report")->score);
}

}  // namespace
}  // namespace matcher_test
}  // namespace vantle::app
