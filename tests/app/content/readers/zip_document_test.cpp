// Office documents and EPUBs: the text, title, authors and keywords of each kind; other zips
// skipped as archives; zip bombs, entity bombs, deep nesting and bad bytes ending in a failure
// or a bounded, valid read.
#include <gtest/gtest.h>

#include "app/content/readers/utf8.hpp"
#include "tests/app/content/readers/fixtures.hpp"

namespace vantle::app::content {
namespace zip_document_test {
namespace {

using fixtures::readBytes;
using fixtures::zipOf;
using Strings = std::vector<std::string>;

// The label is also the test's name, so it must be unique and hold only letters, digits and
// underscores. The fields after the file name are what the reader must return, in the order it
// must return them.
struct DocumentCase {
  const char* label;
  std::string bytes;
  const char* name;
  std::string text, title;
  Strings authors, keywords;
};

// Past nine slides the order of names and of numbers part: as strings, slide10 and slide11 come
// before slide2. The expected text counts from Alpha1 to Alpha11, so sorting by name would fail.
std::string elevenSlides() {
  Strings slides;
  for (int i = 1; i <= 11; ++i) slides.push_back("Alpha" + std::to_string(i));
  return fixtures::presentation(slides, "<dc:title>Deck</dc:title><dc:creator>Ada</dc:creator>");
}

class Documents : public testing::TestWithParam<DocumentCase> {};

// Compares whole fields, so text that should have been left out fails the test as much as text
// that is missing.
TEST_P(Documents, GiveTheirTextAndMetadata) {
  const DocumentCase& sample = GetParam();
  const ReadOutcome outcome = readBytes(sample.bytes, sample.name);
  ASSERT_EQ(outcome.status, ReadStatus::read) << outcome.reason;
  EXPECT_EQ(outcome.document.text, sample.text);
  EXPECT_EQ(outcome.document.title, sample.title);
  EXPECT_EQ(outcome.document.authors, sample.authors);
  EXPECT_EQ(outcome.document.keywords, sample.keywords);
}

// The odt and docx samples carry the finer rules. Runs join without a gap ("Hello", " wor" and
// "ld" give "Hello world"), tabs become a space, and deleted text and field instructions such as
// PAGE are left out. Header, footer and footnote follow the body. Keywords split at commas and
// semicolons, and the initial creator comes before the later one.
INSTANTIATE_TEST_SUITE_P(
    Kinds, Documents,
    testing::Values(
        DocumentCase{
            "odt",
            fixtures::openDocument(
                "<text:h>Heading</text:h><text:p>First <text:span>para</text:span>graph<text:s/>"
                "here<text:tab/>tab</text:p><text:p>Second<text:line-break/>line</text:p>",
                "<dc:title>Plan</dc:title><meta:initial-creator>Ada</meta:initial-creator>"
                "<dc:creator>Grace</dc:creator><meta:keyword>alpha</meta:keyword>"
                "<meta:keyword>beta, gamma</meta:keyword>"),
            "plan.odt", "Heading\nFirst paragraph here tab\nSecond line\n", "Plan",
            Strings{"Ada", "Grace"}, Strings{"alpha", "beta", "gamma"}},
        DocumentCase{
            "docx",
            fixtures::wordDocument(
                "<w:p><w:r><w:t>Hello</w:t></w:r><w:r><w:t xml:space=\"preserve\"> wor</w:t>"
                "</w:r><w:r><w:t>ld</w:t></w:r></w:p><w:p><w:r><w:t>Tab</w:t><w:tab/>"
                "<w:t>bed</w:t></w:r><w:del><w:r><w:delText>deleted</w:delText></w:r></w:del>"
                "<w:r><w:instrText>PAGE</w:instrText></w:r></w:p>",
                "<dc:title>Memo</dc:title><dc:creator>Ada Lovelace</dc:creator>"
                "<cp:keywords>budget; plan</cp:keywords>"),
            "memo.docx", "Hello world\nTab bed\nRunning header\nPage footer\nA footnote\n", "Memo",
            Strings{"Ada Lovelace"}, Strings{"budget", "plan"}},
        DocumentCase{"xlsx", fixtures::workbook({"Name", "Total"}, "Inline words"), "book.xlsm",
                     "Name\nTotal\nInline words\n", "", Strings{}, Strings{}},
        DocumentCase{"pptx", elevenSlides(), "deck.pptx",
                     "Alpha1\nAlpha2\nAlpha3\nAlpha4\nAlpha5\nAlpha6\nAlpha7\nAlpha8\nAlpha9\n"
                     "Alpha10\nAlpha11\n",
                     "Deck", Strings{"Ada"}, Strings{}},
        DocumentCase{
            "epub",
            fixtures::epub("<dc:title>The Book</dc:title><dc:creator>Mary Shelley</dc:creator>"
                           "<dc:subject>Gothic</dc:subject><dc:subject>novel</dc:subject>",
                           {"<h1>One</h1><p>It was a dark night.</p>", "<p>Chapter two text</p>"}),
            "book.epub", "One\nIt was a dark night.\nChapter two text\n", "The Book",
            Strings{"Mary Shelley"}, Strings{"Gothic", "novel"}},
        // Told by what the zip holds, not by its name.
        DocumentCase{"odt_named_zip", fixtures::openDocument("<text:p>Inside</text:p>", ""),
                     "backup.zip", "Inside\n", "", Strings{}, Strings{}}),
    [](const testing::TestParamInfo<DocumentCase>& info) { return info.param.label; });

// Skipped is not failed: the zip is sound but holds none of the known document kinds, and the text
// files inside it are not read in its place.
TEST(Zips, OtherZipsAreSkippedAsArchives) {
  for (const char* name : {"photos.zip", "library.jar", "app.apk", "unnamed"}) {
    const ReadOutcome outcome = readBytes(zipOf({{"a.txt", "words"}, {"b/c.txt", "more"}}), name);
    EXPECT_EQ(outcome.status, ReadStatus::skipped) << name;
    EXPECT_EQ(outcome.reason, "an archive") << name;
  }
}

TEST(Zips, EncryptedOfficeDocumentsFailAsEncrypted) {
  // The encryption-data element on content.xml is the mark to be found. The content itself is
  // ciphertext and no XML, which without that mark would end as "damaged".
  const std::string manifest =
      "<?xml version=\"1.0\"?><manifest:manifest xmlns:manifest=\"urn:oasis:names:tc:"
      "opendocument:xmlns:manifest:1.0\"><manifest:file-entry manifest:full-path=\"/\"/>"
      "<manifest:file-entry manifest:full-path=\"content.xml\"><manifest:encryption-data>"
      "<manifest:algorithm manifest:algorithm-name=\"AES\"/></manifest:encryption-data>"
      "</manifest:file-entry></manifest:manifest>";
  const std::string odt = zipOf({{"mimetype", "application/vnd.oasis.opendocument.text"},
                                 {"content.xml", "\x8F\x12 ciphertext"},
                                 {"META-INF/manifest.xml", manifest}},
                                true);
  // What Office writes for a document with a password: a compound file under the same name.
  const std::string compound = std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) +
                               std::string(504, '\0') + "EncryptedPackage";
  // The compound file has the same bytes in both of its cases and no extension but the name's to
  // tell it as an Office document; the upper-case XLSX shows that case does not matter there.
  for (const auto& [bytes, name] :
       {std::pair{odt, "secret.odt"}, std::pair{compound, "secret.docx"},
        std::pair{compound, "Budget.XLSX"}}) {
    const ReadOutcome outcome = readBytes(bytes, name);
    EXPECT_EQ(outcome.status, ReadStatus::failed) << name;
    EXPECT_EQ(outcome.reason, "encrypted") << name;
  }
  // An old binary Word file is a compound file too, and no more than a binary.
  EXPECT_EQ(readBytes(compound, "old.doc").reason, "a binary file");
}

TEST(Zips, ADamagedZipFails) {
  const std::string whole = fixtures::openDocument("<text:p>Inside</text:p>", "");
  // The first has a local header's signature and nothing usable after it. The second is a real
  // document cut at 60 bytes, which loses the central directory, since a zip keeps that at its
  // end.
  for (const std::string& bytes : {std::string("PK\x03\x04garbage", 11), whole.substr(0, 60)}) {
    const ReadOutcome outcome = readBytes(bytes, "broken.odt");
    EXPECT_EQ(outcome.status, ReadStatus::failed);
    EXPECT_EQ(outcome.reason, "damaged");
  }
}

// The least that is read as a Word document. The argument is the whole of word/document.xml, root
// element included, not just what goes inside the body.
std::string docxWithBody(const std::string& documentXml) {
  return zipOf({{"[Content_Types].xml", "<Types/>"}, {"word/document.xml", documentXml}});
}

TEST(ZipBombs, AMemberPastTheBudgetFailsTheDocument) {
  ReadLimits limits;
  // 1 << 20 is 1,048,576 bytes, which the reason gives as 1 MB. The member unpacks to twice that,
  // though its run of spaces takes up very little room in the zip.
  limits.maxUnpackedBytes = 1 << 20;
  const ReadOutcome outcome =
      readBytes(docxWithBody("<w:document>" + std::string(2 << 20, ' ') + "</w:document>"),
                "bomb.docx", limits);
  EXPECT_EQ(outcome.status, ReadStatus::failed);
  EXPECT_EQ(outcome.reason, "unpacks to over 1 MB");
}

TEST(ZipBombs, MembersTogetherPastTheBudgetFailTheDocument) {
  ReadLimits limits;
  limits.maxUnpackedBytes = 1 << 20;
  fixtures::Members members{{"[Content_Types].xml", "<Types/>"}, {"ppt/presentation.xml", "<p/>"}};
  // Each slide has about 307,200 bytes and fits the budget alone. Three make some 921,600 and the
  // fourth passes 1,048,576, so only a total kept across the members catches this.
  for (int i = 1; i <= 5; ++i)
    members.emplace_back("ppt/slides/slide" + std::to_string(i) + ".xml",
                         "<p>" + std::string(300 << 10, ' ') + "</p>");
  const ReadOutcome outcome = readBytes(zipOf(members), "deck.pptx", limits);
  EXPECT_EQ(outcome.status, ReadStatus::failed);
  EXPECT_EQ(outcome.reason, "unpacks to over 1 MB");
}

TEST(ZipBombs, AnXmlPartTooLargeToParseFailsTheDocument) {
  // Within the budget as bytes, but its parsed tree would take several times as much.
  ReadLimits limits;
  limits.maxUnpackedBytes = 8 << 20;
  std::string body = "<w:document><w:body>";
  // Grows to 3 << 19 bytes, about 1.5 MB against a budget of 8 MB. Many tiny paragraphs, and not
  // one long text, are what make the parsed tree so much larger than its bytes.
  for (int i = 0; body.size() < (3 << 19); ++i)
    body += "<w:p><w:r><w:t>word" + std::to_string(i) + "</w:t></w:r></w:p>";
  body += "</w:body></w:document>";
  const ReadOutcome outcome = readBytes(docxWithBody(body), "long.docx", limits);
  EXPECT_EQ(outcome.status, ReadStatus::failed);
  EXPECT_EQ(outcome.reason, "unpacks to over 8 MB");
}

TEST(ZipBombs, AMemberOfAHugeRatioFailsUnpacked) {
  // 20 MB of spaces deflate to about 20 KB: well within the default budget, but no document.
  const ReadOutcome outcome = readBytes(
      docxWithBody("<w:document>" + std::string(20 << 20, ' ') + "</w:document>"), "ratio.docx");
  EXPECT_EQ(outcome.status, ReadStatus::failed);
  // The member holds only 20 MB, yet the reason names the whole default budget: a suspicious ratio
  // is reported in the same words as a budget overrun.
  EXPECT_EQ(outcome.reason, "unpacks to over 256 MB");
}

// Sets the declared unpacked size of member `name` in its local header and the central
// directory.
void declareSize(std::string& zip, std::string_view name, uint32_t size) {
  // Zip numbers are little endian: 100 is written as 64 00 00 00.
  const auto put = [&](size_t at) {
    for (int i = 0; i < 4; ++i) zip[at + i] = static_cast<char>(size >> (8 * i));
  };
  // The casts to unsigned char matter where char is signed: a byte of 0x80 or more would otherwise
  // turn negative and spoil the high bits.
  const auto field16 = [&](size_t at) {
    return static_cast<size_t>(static_cast<unsigned char>(zip[at]) |
                               static_cast<unsigned char>(zip[at + 1]) << 8);
  };
  int patched = 0;
  // 46 bytes is the fixed part of a central directory entry, the longer of the two headers, so
  // each field read or written below lies inside the string.
  for (size_t at = 0; at + 46 < zip.size(); ++at) {
    // In a local header the name's length is at 26, the name at 30 and the unpacked size at 22; a
    // central entry has them at 28, 46 and 24. Comparing the length too keeps a longer name that
    // merely begins with this one from matching.
    if (zip.compare(at, 4, "PK\x03\x04") == 0 && zip.compare(at + 30, name.size(), name) == 0 &&
        field16(at + 26) == name.size()) {
      put(at + 22);
      ++patched;
    } else if (zip.compare(at, 4, "PK\x01\x02") == 0 &&
               zip.compare(at + 46, name.size(), name) == 0 && field16(at + 28) == name.size()) {
      put(at + 24);
      ++patched;
    }
  }
  // One local header and one central entry. With fewer patched, the zip would still tell its true
  // size and the test calling this would prove nothing. ASSERT_EQ returns only from this function,
  // which is why it returns void.
  ASSERT_EQ(patched, 2);
}

TEST(ZipBombs, AMemberThatUnpacksPastItsDeclaredSizeFails) {
  ReadLimits limits;
  limits.maxUnpackedBytes = 1 << 20;
  std::string zip = docxWithBody("<w:document>" + std::string(2 << 20, 'x') + "</w:document>");
  // The zip now claims 100 bytes for a member of 2 MB, so a check of declared sizes against the 1
  // MB budget lets it through and only the unpacking itself can notice.
  declareSize(zip, "word/document.xml", 100);
  const ReadOutcome outcome = readBytes(zip, "liar.docx", limits);
  EXPECT_EQ(outcome.status, ReadStatus::failed);
  // Nothing of what was unpacked before the failure may be left in the document.
  EXPECT_EQ(outcome.document.text, "");
}

TEST(ZipBombs, ThousandsOfMembersFailUnread) {
  ReadLimits limits;
  limits.maxMembers = 100;
  fixtures::Members members{{"[Content_Types].xml", "<Types/>"},
                            {"word/document.xml", "<w:document/>"}};
  // With the two above this makes 152 members against a limit of 100. The added ones are empty, so
  // the budget of bytes plays no part.
  for (int i = 0; i < 150; ++i) members.emplace_back("media/" + std::to_string(i), "");
  const ReadOutcome outcome = readBytes(zipOf(members), "many.docx", limits);
  EXPECT_EQ(outcome.status, ReadStatus::failed);
  EXPECT_EQ(outcome.reason, "too many members");
}

std::string contentXml(const std::string& doctype, const std::string& body) {
  return "<?xml version=\"1.0\"?>" + doctype +
         "<office:document-content xmlns:office=\"o\" xmlns:text=\"t\"><office:body>"
         "<office:text>" +
         body + "</office:text></office:body></office:document-content>";
}

std::string odtWithContent(const std::string& content) {
  return zipOf({{"mimetype", "application/vnd.oasis.opendocument.text"}, {"content.xml", content}},
               true);
}

// Each level names the one before it ten times, so lol9 would stand for 10^9 copies of "lol", 3 GB
// of text from a few hundred bytes. The reference must come out as it was written.
TEST(XmlBombs, EntitiesAreNotExpanded) {
  std::string doctype = "<!DOCTYPE office:document-content [<!ENTITY lol \"lol\">";
  std::string previous = "lol";
  for (int level = 1; level <= 9; ++level) {
    const std::string name = "lol" + std::to_string(level);
    doctype += "<!ENTITY " + name + " \"";
    for (int i = 0; i < 10; ++i) doctype += "&" + previous + ";";
    doctype += "\">";
    // The next level refers to the one just declared; lol1 is made of the plain "lol" above.
    previous = name;
  }
  doctype += "]>";
  const ReadOutcome outcome =
      readBytes(odtWithContent(contentXml(doctype, "<text:p>a &lol9; b</text:p>")), "lol.odt");
  ASSERT_EQ(outcome.status, ReadStatus::read) << outcome.reason;
  EXPECT_EQ(outcome.document.text, "a &lol9; b\n");
}

TEST(XmlBombs, DeepNestingIsWalkedWithoutRecursion) {
  std::string body = "<text:p>";
  // With a call for each level, 200,000 nested elements could exhaust the stack. The second
  // paragraph shows that the walk also finds its way back out and goes on.
  for (int i = 0; i < 200'000; ++i) body += "<text:span>";
  body += "deep";
  for (int i = 0; i < 200'000; ++i) body += "</text:span>";
  body += "</text:p><text:p>after</text:p>";
  const ReadOutcome outcome = readBytes(odtWithContent(contentXml("", body)), "deep.odt");
  ASSERT_EQ(outcome.status, ReadStatus::read) << outcome.reason;
  EXPECT_EQ(outcome.document.text, "deep\nafter\n");
}

// The zip is sound here and only the XML inside breaks off, yet the reason is the same as for a
// broken zip.
TEST(XmlBombs, ContentThatIsNoXmlFailsAsDamaged) {
  const ReadOutcome outcome =
      readBytes(odtWithContent("<office:document-content><unclosed"), "bad.odt");
  EXPECT_EQ(outcome.status, ReadStatus::failed);
  EXPECT_EQ(outcome.reason, "damaged");
}

TEST(BadBytes, EveryFieldComesOutValidUtf8) {
  // Each field gets its own kind of bad bytes: FF FE, an overlong form, an encoded surrogate and a
  // lone continuation byte.
  const ReadOutcome outcome = readBytes(
      fixtures::openDocument("<text:p>text \xFF\xFE here</text:p>",
                             "<dc:title>title \xC0\xAF</dc:title><dc:creator>Ada \xED\xA0\x80"
                             "</dc:creator><meta:keyword>key \x80</meta:keyword>"),
      "bad.odt");
  ASSERT_EQ(outcome.status, ReadStatus::read) << outcome.reason;
  const DocumentText& document = outcome.document;
  // The loop below takes element 0 of both lists, so the test must stop here if either is empty.
  ASSERT_EQ(document.authors.size(), 1u);
  ASSERT_EQ(document.keywords.size(), 1u);
  for (const std::string* field :
       {&document.text, &document.title, &document.authors[0], &document.keywords[0]}) {
    EXPECT_TRUE(isValidUtf8(*field)) << *field;
    EXPECT_NE(field->find("\uFFFD"), std::string::npos) << *field;
  }
  // In the text, each of the two bad bytes gets a replacement character of its own; for the other
  // fields the loop asks only that there is at least one.
  EXPECT_EQ(document.text, "text \uFFFD\uFFFD here\n");
}

}  // namespace
}  // namespace zip_document_test
}  // namespace vantle::app::content
