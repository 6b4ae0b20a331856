// HTML: the text a reader sees, the title and the <meta> fields; scripts, styles and templates
// left out; deeply nested pages failed rather than parsed.
#include "app/content/readers/html_reader.hpp"

#include <gtest/gtest.h>

#include <memory>

#include "app/content/readers/utf8.hpp"
#include "tests/app/content/readers/fixtures.hpp"

namespace vantle::app::content {
namespace html_reader_test {
namespace {

using fixtures::readBytes;

// Edge cases the expected strings rely on: spaces around and inside the title, an i element
// splitting the word "percent", keywords parted by both a comma and a semicolon, and "secret"
// occurring only inside the script.
const std::string kPage =
    "<!DOCTYPE html>\n<html><head><title> Quarterly  Report </title>"
    "<meta name=\"Author\" content=\"Ada Lovelace\">"
    "<meta name=\"keywords\" content=\"finance, tax;2024\">"
    "<meta name=\"description\" content=\"Figures for the third quarter\">"
    "<style>body { color: red }</style><script>var hidden = 'secret';</script></head>"
    "<body><h1>Revenue</h1><p>Sales rose by <b>ten</b> per<i>cent</i>.</p>"
    "<template><p>template text</p></template><ul><li>North</li><li>South</li></ul>"
    "<table><tr><td>one</td><td>two</td></tr></table><script>alsoHidden()</script>"
    "<p>Caf&eacute; &amp; more</p></body></html>\n";

TEST(Html, ReadsTheTextTitleAndMetaFields) {
  const ReadOutcome outcome = readBytes(kPage, "report.html");
  ASSERT_EQ(outcome.status, ReadStatus::read) << outcome.reason;
  // The meta description leads the text. Blocks, list items and table cells each end in a newline,
  // while b and i add no break, so "per" and "cent" join into "percent".
  EXPECT_EQ(outcome.document.text,
            "Figures for the third quarter\nRevenue\nSales rose by ten percent.\nNorth\nSouth\n"
            "one\ntwo\nCafé & more\n");
  // Trimmed at both ends, but the two spaces inside stay.
  EXPECT_EQ(outcome.document.title, "Quarterly  Report");
  EXPECT_EQ(outcome.document.authors, std::vector<std::string>{"Ada Lovelace"});
  // Split at the comma and the semicolon, with the space before "tax" dropped.
  EXPECT_EQ(outcome.document.keywords, (std::vector<std::string>{"finance", "tax", "2024"}));
}

TEST(Html, IsToldFromItsContentWithoutAnExtension) {
  // Spaces and a comment push the doctype away from the first byte, and the name gives no hint, so
  // the kind must come from markup further in.
  const ReadOutcome outcome = readBytes("  <!-- saved page -->\n" + kPage, "page");
  ASSERT_EQ(outcome.status, ReadStatus::read);
  EXPECT_EQ(outcome.document.title, "Quarterly  Report");
  EXPECT_EQ(outcome.document.text.find("secret"), std::string::npos);
}

TEST(Html, DecodesAPageInLatin1) {
  std::string page = "<html><head><title>Caf\xE9</title></head><body>";
  // The page declares no charset, so the repeats give the guess more bytes to go on. The literals
  // break after \xE7 and the last \xE9 because a hex escape would swallow the "a" or "c" that
  // follows as another digit.
  for (int i = 0; i < 20; ++i)
    page +=
        "<p>Les \xE9l\xE8ves fran\xE7"
        "ais \xE9tudient \xE0 l'\xE9"
        "cole.</p>";
  page += "</body></html>";
  const ReadOutcome outcome = readBytes(page, "vieux.htm");
  ASSERT_EQ(outcome.status, ReadStatus::read);
  EXPECT_EQ(outcome.document.title, "Café");
  EXPECT_TRUE(outcome.document.text.starts_with("Les élèves français étudient à l'école.\n"))
      << outcome.document.text;
}

// The label becomes part of the test's name, so it must be unique in the suite and hold only
// letters, digits and underscores.
struct CharsetCase {
  const char* label;
  std::string page;
  std::string title;
};

class Charsets : public testing::TestWithParam<CharsetCase> {};

// Valid UTF-8 wins over the declaration, so the koi8-r page keeps "Grüße". Under iso-8859-1 the
// bytes 0x93 and 0x94 must still become curly quotes, which they are in Windows-1252 but not in
// Latin-1.
TEST_P(Charsets, AreTakenFromThePageWhenItIsNoUtf8) {
  const ReadOutcome outcome = readBytes(GetParam().page, "page.html");
  ASSERT_EQ(outcome.status, ReadStatus::read) << outcome.reason;
  EXPECT_EQ(outcome.document.title, GetParam().title);
}

// Too short for uchardet to tell: it takes the first three for Windows-1252, Greek and Baltic.
INSTANTIATE_TEST_SUITE_P(
    Pages, Charsets,
    testing::Values(
        CharsetCase{"shift_jis", "<meta charset=\"Shift_JIS\"><title>\x93\xFA\x96\x7B</title>",
                    "日本"},
        CharsetCase{"windows1255_http_equiv",
                    "<meta http-equiv=Content-Type content='text/html; charset = windows-1255'>"
                    "<title>\xF9\xEC\xE5\xED</title>",
                    "שלום"},
        CharsetCase{"iso8859_2",
                    "<meta charset='iso-8859-2'><title>\xA3\xF3"
                    "d\xBC</title>",
                    "Łódź"},
        CharsetCase{"latin1_read_as_windows1252",
                    "<meta charset=iso-8859-1><title>\x93"
                    "caf\xE9\x94</title>",
                    "“café”"},
        CharsetCase{"unknown_name_guessed", "<meta charset=no-such><title>caf\xE9</title>", "café"},
        CharsetCase{"utf8_pages_keep_their_bytes", "<meta charset=koi8-r><title>Grüße</title>",
                    "Grüße"}),
    [](const testing::TestParamInfo<CharsetCase>& info) { return info.param.label; });

struct NestingCase {
  const char* label;
  std::string html;
  bool shallow;
};

std::string repeated(std::string_view piece, int times) {
  std::string text;
  for (int i = 0; i < times; ++i) text += piece;
  return text;
}

class Nesting : public testing::TestWithParam<NestingCase> {};

// Calls the estimate directly, without a parse. A slash closes a path inside svg but not a div, so
// 5000 slashed divs count as deep. A stray span closer must not lower the depth, while a div
// closer must also end the b and i left open inside it.
TEST_P(Nesting, IsEstimatedAsAParserWouldNestIt) {
  EXPECT_EQ(nestsShallowly(GetParam().html), GetParam().shallow);
}

INSTANTIATE_TEST_SUITE_P(
    Pages, Nesting,
    testing::Values(
        NestingCase{"deep_divs", repeated("<div>", 100'000), false},
        NestingCase{"deep_fonts_with_stray_closers", repeated("<font></span>", 5000), false},
        NestingCase{"self_closed_divs_nest", repeated("<div/>", 5000), false},
        NestingCase{"many_siblings", repeated("<div><span>x</span></div>", 50'000), true},
        NestingCase{"unclosed_paragraphs", repeated("<p>para<li>item<td>cell", 20'000), true},
        NestingCase{"svg_self_closed", "<svg>" + repeated("<path d='M0'/>", 20'000) + "</svg>",
                    true},
        NestingCase{"script_holds_no_tags",
                    "<script>" + repeated("if (a<b) x = '<div>';", 10'000) + "</script>", true},
        NestingCase{"misnested_closes_back", repeated("<div><b><i></div>", 20'000), true}),
    [](const testing::TestParamInfo<NestingCase>& info) { return info.param.label; });

TEST(Nesting, LooksNoFurtherThanThePage) {
  // A page that ends in the middle of the end tag it looks for, held in a buffer of exactly its
  // size (as the fuzzer's inputs are): the address sanitizer sees a byte read past it.
  const std::string_view page = "<script>x</scrip";
  // The copy has no terminating NUL after it. In the literal itself that NUL would be readable,
  // and a read one byte too far would go unnoticed.
  const auto buffer = std::make_unique<char[]>(page.size());
  std::copy(page.begin(), page.end(), buffer.get());
  EXPECT_TRUE(nestsShallowly(std::string_view(buffer.get(), page.size())));
}

TEST(Html, ADeeplyNestedPageFails) {
  const ReadOutcome outcome = readBytes(repeated("<div>", 200'000) + "deep", "deep.html");
  EXPECT_EQ(outcome.status, ReadStatus::failed);
  EXPECT_EQ(outcome.reason, "nested too deeply");
}

TEST(Html, APageIsParsedNoFurtherThanItsShareOfTheUnpackingLimit) {
  ReadLimits limits;
  limits.maxUnpackedBytes = 32 * 4096;
  std::string page = "<html><body>";
  // The lines w0 to w999 would make 4890 bytes of text in full, so a result under 4096 can only
  // come from stopping early. Stopping early still counts as read, not failed.
  for (int i = 0; i < 1000; ++i) page += "<p>w" + std::to_string(i) + "</p>";
  page += "</body></html>";
  const ReadOutcome outcome = readBytes(page, "long.html", limits);
  ASSERT_EQ(outcome.status, ReadStatus::read) << outcome.reason;
  EXPECT_TRUE(outcome.document.text.starts_with("w0\nw1\nw2\n"));
  EXPECT_EQ(outcome.document.text.find("w999"), std::string::npos);
  EXPECT_LT(outcome.document.text.size(), 4096u);
}

TEST(Html, TextIsKeptToTheLimit) {
  ReadLimits limits;
  limits.maxTextBytes = 500;
  const ReadOutcome outcome =
      readBytes("<html><body>" + repeated("<p>ünïcödé words</p>", 1000) + "</body></html>",
                "long.html", limits);
  ASSERT_EQ(outcome.status, ReadStatus::read);
  EXPECT_LE(outcome.document.text.size(), 500u);
  // Each paragraph gives 18 bytes with its newline, and 27 of them make 486, so this floor allows
  // a cut at a line end but not a much earlier one.
  EXPECT_GE(outcome.document.text.size(), 480u);
  // Fails if the cut splits one of the two-byte letters.
  EXPECT_TRUE(isValidUtf8(outcome.document.text));
}

}  // namespace
}  // namespace html_reader_test
}  // namespace vantle::app::content
