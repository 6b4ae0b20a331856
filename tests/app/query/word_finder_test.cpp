// Looking for a word in index names: the same answers as the matcher gives, for every length of
// name around the blocks it is read in.
#include "app/query/word_finder.hpp"

#include <gtest/gtest.h>

namespace vantle::app {
namespace word_finder_test {
namespace {

// Crosses a list of names with a list of words, each word in four forms and each form with fuzzy
// on and off. matchWord is the reference: nameHolds and a WordFinder made for the word must both
// say yes exactly when it returns something other than MatchKind::none. No answers are written
// down, so the test shows agreement and not what ought to match.
TEST(WordFinderTest, AnswersAsTheMatcherDoes) {
  std::vector<std::string> names = {"report",
                                    "Report.pdf",
                                    "my-REPORT_2023.txt",
                                    "r-e-p-o-r-t",
                                    "trope",
                                    "rep",
                                    "x",
                                    "caf\xc3\xa9 notes",
                                    "CAF\xc3\xa9",
                                    "aaaaaaaaaaaaaaar",
                                    "aaaaaaaaaaaaaaaar",
                                    std::string("ab\0cd", 5),
                                    "Zz@[`{",
                                    "report report.pdf",
                                    "annotate-notes.md",
                                    "NOTES"};
  // Names of 15 to 34 bytes, with the word at their start, end, across the two blocks and
  // scattered over both.
  for (size_t length : {15, 16, 17, 31, 32, 33, 34}) {
    names.push_back("Notes" + std::string(length - 5, '_'));
    names.push_back(std::string(length - 5, '-') + "nOTEs");
    // The word sits in the middle: for length 33 it has 14 dots on either side and fills bytes 14
    // to 18, so it straddles byte 16.
    names.push_back(std::string(length / 2 - 2, '.') + "NOTES" +
                    std::string(length - length / 2 - 3, '.'));
    std::string apart(length, ' ');
    // Spreads the five letters evenly, the last on the final byte: length 17 puts them at 0, 4, 8,
    // 12 and 16.
    for (size_t i = 0; i < 5; ++i) apart[i * (length - 1) / 4] = "notes"[i];
    names.push_back(apart);
  }
  // The signs @, [, ` and { lie beside the letters in ASCII, where folding case by one bit would
  // mix up [ and {. The last word has 34 bytes, as many as the longest name.
  std::vector<std::string> words = {"report",
                                    "REP",
                                    "r",
                                    "rr",
                                    "oo",
                                    "notes",
                                    "ntes",
                                    "caf\xc3\xa9",
                                    "t-r",
                                    "z@",
                                    "[",
                                    "`",
                                    "{",
                                    "d",
                                    std::string("b\x00", 2),
                                    "reportreportreportreportreportrepo"};
  std::vector<QueryWord> queryWords;
  for (const std::string& text : words) {
    QueryWord plain = queryWord(text);
    QueryWord literal = plain;
    literal.literal = true;
    QueryWord start = literal;
    start.atStart = true;
    QueryWord end = literal;
    end.atEnd = true;
    for (const QueryWord& word : {plain, literal, start, end}) queryWords.push_back(word);
  }
  for (const std::string& text : names) {
    // As in an index: readable bytes follow the name.
    std::string stored = text + std::string(kNameSlack, '\xff');
    // The view ends before the slack, so bytes past the name may be read but must not count
    // towards a match.
    std::string_view name(stored.data(), text.size());
    // The qualified name is needed because the new variable already hides the function in its own
    // initialiser.
    std::string folded = vantle::app::folded(name);
    for (const QueryWord& word : queryWords) {
      for (bool fuzzy : {true, false}) {
        bool expected = matchWord(name, folded, word, fuzzy) != MatchKind::none;
        EXPECT_EQ(nameHolds(name, word, fuzzy), expected) << '"' << text << "\" " << word.folded;
        EXPECT_EQ(WordFinder(word, fuzzy).heldBy(name), expected)
            << '"' << text << "\" " << word.folded << (fuzzy ? " fuzzy" : " exact")
            << (word.literal ? " literal" : "") << (word.atStart ? " ^" : "")
            << (word.atEnd ? " $" : "");
      }
    }
  }
}

}  // namespace
}  // namespace word_finder_test
}  // namespace vantle::app
