// The words the content index holds for a text, and what a content term matches.
#include "app/content/content_words.hpp"

#include <gtest/gtest.h>

#include "app/content/content_terms.hpp"

namespace vantle::app::content {
namespace content_words_test {
namespace {

// Runs the word splitter and the content terms over literal texts and compares the results. What
// forEachWord reports is gathered by held() and flattened by shown() into one line, so a splitter
// case is just a text and the line expected for it. The term cases build a TermForm and try it
// against one already folded word at a time.
struct Held {
  std::string word;
  uint32_t position;
  bool whole;
  bool operator==(const Held&) const = default;
};

std::vector<Held> held(std::string_view text) {
  std::vector<Held> words;
  forEachWord(text, 1, [&](std::string_view word, uint32_t position, bool whole) {
    // The callback gets a view, so the word is copied to outlive the call.
    words.push_back({std::string(word), position, whole});
  });
  return words;
}

std::string shown(const std::vector<Held>& words) {
  std::string text;
  for (const Held& word : words) {
    // A tail is marked with "~" and keeps the position of the word it was cut from: "camelCase"
    // shows as "camelcase@1 ~case@1 ". The space follows each entry, the last one too, so expected
    // lines end in one.
    text += (word.whole ? "" : "~") + word.word + "@" + std::to_string(word.position) + " ";
  }
  return text;
}

TEST(ContentWordsTest, SplitsTextIntoFoldedWordsWithSteps) {
  struct Case {
    std::string text;
    std::string words;
  };
  for (const Case& c : std::vector<Case>{
           {"Invoice for ACME, paid.", "invoice@1 for@2 acme@3 paid@4 "},
           {"LSUIElement key",
            "lsuielement@1 ~suielement@1 ~uielement@1 ~ielement@1 ~element@1 key@2 "},
           {"camelCase", "camelcase@1 ~case@1 "},
           {"mp3player", "mp3player@1 ~3player@1 ~player@1 "},
           // Capitals alone are a word of their own, never split into letters.
           {"NASA README", "nasa@1 readme@2 "},
           {"snake_case e-mail don't", "snake@1 case@2 e@3 mail@4 don@5 t@6 "},
           // Other scripts fold too; a script without case has no steps.
           {"ÉCOLE Straße Ωμέγα 東京", "école@1 straße@2 ωμέγα@3 東京@4 "},
           // A bad byte parts words.
           {"ab\xff" "cd", "ab@1 cd@2 "},
           {"", ""},
       }) {
    EXPECT_EQ(shown(held(c.text)), c.words) << c.text;
  }
}

// A dropped word takes no position: the blob comes first, yet "x" is still at 1, and "y" follows
// "fits" directly. A word of exactly kLongestWord is kept.
TEST(ContentWordsTest, LeavesOutWordsLongerThanTheLongest) {
  std::string blob(kLongestWord + 1, 'a');
  std::string fits(kLongestWord, 'b');
  EXPECT_EQ(shown(held(blob + " x " + fits + " " + std::string(10'000, 'c') + " y")),
            "x@1 " + fits + "@2 y@3 ");
}

TEST(ContentWordsTest, KeepsAtMostSoManyTailsOfOneWord) {
  // aAaAaA...: a step before every capital.
  std::string word;
  // Gives 40 letters with 20 capitals, so more steps than the cap must allow. The word has to stay
  // within kLongestWord, or it would be dropped whole and no tail counted.
  for (int i = 0; i < 20; ++i) word += "aB";
  size_t tails = 0;
  for (const Held& h : held(word)) tails += h.whole ? 0 : 1;
  EXPECT_EQ(tails, kMostWordTails);
}

TEST(ContentTermsTest, LongTermsMatchTheStartOfAWordShortOnesTheWordOrItsPlural) {
  struct Case {
    std::string term;
    std::string word;
    bool matches;
  };
  for (const Case& c : std::vector<Case>{
           {"invoice", "invoices", true},
           {"invoice", "invoice", true},
           {"Invoice", "invoice", true},
           {"voice", "invoice", false},
           {"uielement", "uielement", true},
           {"cat", "cat", true},
           {"cat", "cats", true},
           {"box", "boxes", true},
           {"city", "cities", true},
           {"cat", "category", false},
           {"cat", "scat", false},
           {"cats", "cat", false},
       }) {
    TermForm form = termForm(c.term, false);
    EXPECT_EQ(wordMatches(form, c.word), c.matches) << c.term << " / " << c.word;
  }
  // The hyphen parts "e-mail" into two words, which makes it a phrase; a term of signs alone
  // leaves no words at all.
  EXPECT_TRUE(termForm("e-mail", false).phrase());
  EXPECT_TRUE(termForm("all rights reserved", true).phrase());
  EXPECT_TRUE(termForm("#$%", false).words.empty());
}

TEST(ContentTermsTest, ATermWithoutALetterIsRefusedByName) {
  ContentClause clause;
  clause.anyOf = {"paid", "+++"};
  // One searchable alternative does not save the clause: "paid" is fine, but "+++" is still
  // reported. An empty answer means nothing was refused.
  EXPECT_EQ(unsearchableClause({clause}), "[+++] holds no letter or digit to look for inside files");
  clause.anyOf = {"paid"};
  EXPECT_EQ(unsearchableClause({clause}), "");
}

}  // namespace
}  // namespace content_words_test
}  // namespace vantle::app::content
