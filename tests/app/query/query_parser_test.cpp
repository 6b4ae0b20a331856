// Reading a query as typed into its words and operators.
#include "app/query/query_parser.hpp"

#include <gtest/gtest.h>

namespace vantle::app {
namespace query_parser_test {
namespace {

// Reads a query that is expected to be valid. An error is recorded as a failure and an empty query
// returned, so the caller runs on to its own checks instead of throwing in std::get. The constant
// last argument keeps the readings the same from run to run.
ParsedQuery parsed(const std::string& text, bool fuzzy = true) {
  auto read = parseSearchQuery(text, fuzzy, 1'700'000'000);
  if (auto* error = std::get_if<std::string>(&read)) {
    ADD_FAILURE() << text << ": " << *error;
    return {};
  }
  return std::get<ParsedQuery>(read);
}

// A word as a short text: its marks, then the folded word.
std::string shown(const QueryWord& word) {
  // The marks come in this fixed order, which the expected texts must follow. "^/usr/share" shows
  // as "'^//usr/share": the first slash is the path mark, the second belongs to the word.
  std::string marks;
  if (word.negated) marks += "!";
  if (word.literal) marks += "'";
  if (word.atStart) marks += "^";
  if (word.atEnd) marks += "$";
  if (word.pathWord) marks += "/";
  return marks + word.folded;
}

// Lists just the words that names are matched against, in query order. Extensions, tags and text
// terms are kept elsewhere, so a term read as an operator by mistake shows up as a word missing
// here.
std::vector<std::string> words(const ParsedQuery& query) {
  std::vector<std::string> out;
  for (const QueryWord& word : query.names.words) out.push_back(shown(word));
  return out;
}

TEST(QueryParserTest, ReadsTheWordsOfNames) {
  using W = std::vector<std::string>;
  struct Case {
    std::string text;
    W words;
  };
  // The rows show where a sign stops being one: after a leading quote mark the caret is plain
  // text, a mark standing alone is a word, and an unclosed bracket stays in its word. A backslash
  // is dropped before #, @, [ or a leading dot, but kept in "c:\path". Double quotes keep a space,
  // or "in:", inside one word without making it literal.
  for (const Case& c : std::vector<Case>{
           {"Quarterly Report", {"quarterly", "report"}},
           {"  spaced\tout  ", {"spaced", "out"}},
           {"!foo bar", {"!'foo", "bar"}},
           {"'exact", {"'exact"}},
           {"'^caret", {"'^caret"}},
           {"^lib", {"'^lib"}},
           {"end.h$", {"'$end.h"}},
           {"^whole$", {"'^$whole"}},
           {"^/usr/share", {"'^//usr/share"}},
           {"docs/notes", {"/docs/notes"}},
           {"\"two words\"", {"two words"}},
           {"icon@2x", {"icon@2x"}},
           {"\\#work \\@home \\[x]", {"#work", "@home", "[x]"}},
           {"\\.pdf", {".pdf"}},
           {"foo:bar", {"foo:bar"}},
           {"\"in:folder\"", {"in:folder"}},
           {"notes[draft", {"notes[draft"}},
           {"^ $ ! '", {"^", "$", "!", "'"}},
           {"c:\\path", {"c:\\path"}},
       }) {
    EXPECT_EQ(words(parsed(c.text)), c.words) << c.text;
  }
}

TEST(QueryParserTest, ReadsTheOperators) {
  // Bare extensions and ext: lists fill one list in the order typed, with ; and , both separating,
  // case folded and a missing dot added. Folder paths keep their case and their ~, while tags and
  // authors are folded.
  ParsedQuery q = parsed(".pdf ext:JPG;.png,gif !.gz folder:photos in:~/Documents in:\"My Files\" "
                         "depth:2 #work|Home #\"client work\" @Ana");
  EXPECT_EQ(q.extensions, (std::vector<std::string>{".pdf", ".jpg", ".png", ".gif"}));
  EXPECT_EQ(q.leftOutExtensions, std::vector<std::string>{".gz"});
  EXPECT_EQ(words(q), std::vector<std::string>{"photos"});
  EXPECT_TRUE(q.foldersOnly);
  EXPECT_EQ(q.inFolders, (std::vector<std::string>{"~/Documents", "My Files"}));
  EXPECT_EQ(q.depth, 2u);
  // Alternatives joined by | share one entry, while a second # term opens another. The sizes are
  // asserted first because the lines after them index into the lists.
  ASSERT_EQ(q.tags.size(), 2u);
  EXPECT_EQ(q.tags[0].anyOf, (std::vector<std::string>{"work", "home"}));
  EXPECT_EQ(q.tags[1].anyOf, std::vector<std::string>{"client work"});
  ASSERT_EQ(q.authors.size(), 1u);
  EXPECT_EQ(q.authors[0].anyOf, std::vector<std::string>{"ana"});
  // Ten terms are typed, and folder:photos counts twice, which makes eleven.
  EXPECT_EQ(q.readings.size(), 11u);  // folder: and its word are two
  EXPECT_EQ(q.readings.front().term, ".pdf");
}

TEST(QueryParserTest, FilesOnlyInEachSpelling) {
  // The operator's own case does not matter, and what follows file: is read as a term in its own
  // right: ".pdf" becomes an extension, "report" a word of the name.
  for (const char* text : {"file:", "!/", "FILE:report", "file:.pdf"}) {
    ParsedQuery q = parsed(text);
    EXPECT_TRUE(q.filesOnly) << text;
    EXPECT_FALSE(q.foldersOnly) << text;
  }
  EXPECT_EQ(parsed("file:.pdf").extensions, std::vector<std::string>{".pdf"});
  EXPECT_EQ(words(parsed("file:report")), std::vector<std::string>{"report"});
}

TEST(QueryParserTest, TimesSizesAndContentGoToTheirOwnTerms) {
  // An open end stays unset: "..2020" has no start, while ">2024" must have one.
  ParsedQuery q = parsed("dm:>2024 created:..2020 Size:>1mb size:1kb..2kb");
  ASSERT_EQ(q.times.size(), 2u);
  EXPECT_EQ(q.times[0].field, TimeField::modified);
  EXPECT_TRUE(q.times[0].span.from.has_value());
  EXPECT_EQ(q.times[1].field, TimeField::created);
  EXPECT_FALSE(q.times[1].span.from.has_value());
  ASSERT_EQ(q.sizes.size(), 2u);
  // The bound is inclusive, so more than 1mb, at 1,000,000 bytes, starts one byte higher.
  EXPECT_EQ(q.sizes[0].least, 1'000'001u);
  // A word or an extension beside the times makes this false, but file: does not.
  EXPECT_TRUE(q.onlyTimesOrSizes());
  EXPECT_FALSE(parsed("dm:today report").onlyTimesOrSizes());
  EXPECT_FALSE(parsed("dm:today .pdf").onlyTimesOrSizes());
  EXPECT_TRUE(parsed("dm:today file:").onlyTimesOrSizes());

  // The bracket gives four terms and the three content: terms follow in the same list, hence
  // seven. Negation works both inside the bracket and in front of content:, and only "invoice" is
  // left for names.
  ParsedQuery c = parsed("invoice [client \"all rights reserved\" receipt|bill !paid] "
                         "content:due !content:draft content:\"two words\"");
  EXPECT_EQ(words(c), std::vector<std::string>{"invoice"});
  ASSERT_EQ(c.content.size(), 7u);
  EXPECT_EQ(c.content[0].anyOf, std::vector<std::string>{"client"});
  EXPECT_TRUE(c.content[1].phrase);
  EXPECT_EQ(c.content[1].anyOf, std::vector<std::string>{"all rights reserved"});
  EXPECT_EQ(c.content[2].anyOf, (std::vector<std::string>{"receipt", "bill"}));
  EXPECT_TRUE(c.content[3].negated);
  EXPECT_FALSE(c.content[4].negated);
  EXPECT_TRUE(c.content[5].negated);
  EXPECT_TRUE(c.content[6].phrase);
  // A bracket inside a word starts the text terms there.
  ParsedQuery inside = parsed("notes[draft]");
  EXPECT_EQ(words(inside), std::vector<std::string>{"notes"});
  EXPECT_EQ(inside.content.size(), 1u);
}

TEST(QueryParserTest, RefusesWhatItCannotReadNamingTheTerm) {
  struct Case {
    std::string text;
    std::string error;
  };
  // The message quotes the failing term, not the whole query: "report modified:" complains of
  // "modified:" alone. Separators with nothing between them, as in "ext:;" and "@|", count as
  // empty. "folder: file:" fails only as a pair, since each is accepted by itself.
  for (const Case& c : std::vector<Case>{
           {"", "The search query is empty"},
           {"   ", "The search query is empty"},
           {"dm:someday", "Cannot read \"dm:someday\": \"someday\" is not a time"},
           {"report modified:", "Cannot read \"modified:\": no time given after it"},
           {"size:big", "Cannot read \"size:big\": \"big\" is not a size"},
           {"ext:;", "Cannot read \"ext:;\": ext: needs extensions after it (ext:pdf;jpg)"},
           {"in:", "in: needs a folder after it (in:~/Documents)"},
           {"depth:-1", "Cannot read \"depth:-1\": depth: takes a whole number (depth:2)"},
           {"#", "\"#\" names no tag: write one after the # (#work), or \\# for the character "
                 "itself"},
           {"@|", "\"@|\" names no author: write one after the @ (@ana), or \\@ for the "
                  "character itself"},
           {"!size:1mb", "Cannot leave out \"size:1mb\" with !: ask for what the files should be "
                         "instead"},
           {"!#work", "Cannot leave out \"#work\" with !: ask for what the files should be "
                      "instead"},
           {"folder: file:", "file: and folder: together leave nothing to find: use one of them"},
           {"content:", "Cannot read \"content:\": content: needs words after it (content:paid)"},
           {"[ ]", "\"[ ]\" holds no words to look for inside files"},
       }) {
    // Calls the parser directly, since the helper above would report each expected error as a
    // failure.
    auto read = parseSearchQuery(c.text, true, 1'700'000'000);
    ASSERT_TRUE(std::holds_alternative<std::string>(read)) << c.text;
    // Only the beginning is compared, so a message may go on after the expected text. One that is
    // shorter still fails, because substr then returns all of it.
    EXPECT_EQ(std::get<std::string>(read).substr(0, c.error.size()), c.error) << c.text;
  }
}

}  // namespace
}  // namespace query_parser_test
}  // namespace vantle::app
