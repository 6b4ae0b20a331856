// Text files: each encoding decoded to the same words, text kept to the limit between
// characters, and bad bytes replaced so that the text is always valid UTF-8.
#include <gtest/gtest.h>

#include "app/content/readers/text_decoder.hpp"
#include "app/content/readers/utf8.hpp"
#include "tests/app/content/readers/fixtures.hpp"

namespace vantle::app::content {
namespace text_reader_test {
namespace {

using fixtures::readBytes;

// The label becomes the test's name, so it has to be unique in the suite and hold only letters,
// digits and underscores, as GoogleTest demands. The bytes are the file as it lies on disk, the
// text is what the reader must give in UTF-8.
struct EncodingCase {
  const char* label;
  std::string bytes;
  const char* name;
  std::string text;
};

// Writes the byte order mark and then each code unit in the chosen order: 'H' (0x0048) becomes 48
// 00 in little endian and 00 48 in big endian. A character such as 𝄞 is already two units in the
// view, so its surrogates go out one after the other without special care.
std::string utf16(std::u16string_view text, bool bigEndian) {
  std::string bytes = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
  for (char16_t unit : text) {
    const char high = static_cast<char>(unit >> 8), low = static_cast<char>(unit & 0xFF);
    bytes.push_back(bigEndian ? high : low);
    bytes.push_back(bigEndian ? low : high);
  }
  return bytes;
}

// Latin-1 bytes. The literal is broken after some escapes because a hex escape takes in every hex
// digit that follows: without the break, the E7 and the "a" of "français" would be read as one
// number too large for a char.
const std::string kFrench =
    "Les \xE9l\xE8ves fran\xE7"
    "ais \xE9tudient \xE0 l'\xE9"
    "cole pr\xE8s de la for\xEAt. "
    "O\xF9 \xEAtes-vous, gar\xE7on? Tr\xE8s bien, d\xE9j\xE0 \xE9t\xE9 l\xE0-bas, "
    "la r\xE9ponse \xE9tait d\xE9j\xE0 connue des \xE9l\xE8ves.\n";
// Must stay word for word the same as kFrench: the limit test below also takes its expected prefix
// from here.
const std::string kFrenchUtf8 =
    "Les élèves français étudient à l'école près de la forêt. Où êtes-vous, garçon? Très "
    "bien, déjà été là-bas, la réponse était déjà connue des élèves.\n";
// Bytes from 0x80 to 0x9F decide this sample: Windows-1252 has curly quotes, the dash, the
// ellipsis and the euro sign there, where Latin-1 has control characters. Breaks after \x80 and
// \x93 keep "5", "Because" and "committee" out of the escapes.
const std::string kQuotes =
    "She said \x93hello\x94 and left \x96 the ticket cost \x80"
    "5, which is what a na\xEFve "
    "caf\xE9 charges. \x93Why?\x94 he asked. \x93"
    "Because\x85\x94 she answered, and the "
    "r\xE9sum\xE9 was \x91good\x92 enough for the \x93"
    "committee\x94.\n";
const std::string kQuotesUtf8 =
    "She said “hello” and left – the ticket cost €5, which is what a naïve café charges. "
    "“Why?” he asked. “Because…” she answered, and the résumé was ‘good’ enough for the "
    "“committee”.\n";

class Encodings : public testing::TestWithParam<EncodingCase> {};

TEST_P(Encodings, DecodeToTheSameUtf8) {
  const EncodingCase& sample = GetParam();
  const ReadOutcome outcome = readBytes(sample.bytes, sample.name);
  // Stops here on a failure, so the reader's reason is shown and not a long comparison with an
  // empty text.
  ASSERT_EQ(outcome.status, ReadStatus::read) << outcome.reason;
  EXPECT_EQ(outcome.document.text, sample.text);
}

// The BOM of utf8_bom must not show up in the text, and README and Makefile have no extension to
// go by. Both UTF-16 samples hold 𝄞, which takes a surrogate pair and comes out as four bytes of
// UTF-8.
INSTANTIATE_TEST_SUITE_P(
    Texts, Encodings,
    testing::Values(EncodingCase{"utf8", "Grüße aus Köln, 東京\n", "notes.txt",
                                 "Grüße aus Köln, 東京\n"},
                    EncodingCase{"utf8_bom", "\xEF\xBB\xBFint main() { return 0; }\n", "main.cpp",
                                 "int main() { return 0; }\n"},
                    EncodingCase{"latin1", kFrench, "lettre.txt", kFrenchUtf8},
                    EncodingCase{"windows1252", kQuotes, "README", kQuotesUtf8},
                    EncodingCase{"utf16le", utf16(u"Hello wörld ✓ 𝄞\n", false), "wide.txt",
                                 "Hello wörld ✓ 𝄞\n"},
                    EncodingCase{"utf16be", utf16(u"Hello wörld ✓ 𝄞\n", true), "Makefile",
                                 "Hello wörld ✓ 𝄞\n"}),
    [](const testing::TestParamInfo<EncodingCase>& info) { return info.param.label; });

TEST(TextLimit, KeepsTheTextUpToTheLimitBetweenCharacters) {
  ReadLimits limits;
  // An odd limit over two-byte characters: 499 of them fill 998 bytes and the next would end at
  // 1000, so the text must stop at 998 and not at 999 with half an "é".
  limits.maxTextBytes = 999;
  std::string text;
  for (int i = 0; i < 2000; ++i) text += "é";
  const ReadOutcome outcome = readBytes(text, "long.txt", limits);
  ASSERT_EQ(outcome.status, ReadStatus::read);
  EXPECT_EQ(outcome.document.text, text.substr(0, 998));
}

TEST(TextLimit, AppliesToConvertedText) {
  ReadLimits limits;
  // The limit counts bytes of UTF-8, not of the Latin-1 file, where each accented letter is a
  // single byte.
  limits.maxTextBytes = 101;
  std::string latin1;
  while (latin1.size() < 100'000) latin1 += kFrench;
  const ReadOutcome outcome = readBytes(latin1, "long.txt", limits);
  ASSERT_EQ(outcome.status, ReadStatus::read);
  const std::string& text = outcome.document.text;
  EXPECT_LE(text.size(), 101u);
  // No character of the sample is longer than two bytes, so ending between characters costs at
  // most one byte of the 101; the bound leaves one more to spare.
  EXPECT_GE(text.size(), 99u);
  EXPECT_TRUE(isValidUtf8(text));
  // One copy of kFrenchUtf8 is longer than the limit, so a prefix of the first copy is enough to
  // compare with.
  EXPECT_EQ(text, kFrenchUtf8.substr(0, text.size()));
}

TEST(TextRepair, BadBytesBecomeReplacementCharacters) {
  // Mostly UTF-8, with a stray byte and a cut sequence in the middle.
  std::string bytes;
  for (int i = 0; i < 50; ++i) bytes += "Grüße aus Köln und überall. ";
  // FF occurs nowhere in UTF-8, and E2 82 is the start of a three-byte character that the space
  // breaks off.
  bytes += "bad \xFF here \xE2\x82 too ";
  for (int i = 0; i < 50; ++i) bytes += "Schöne Grüße. ";
  const ReadOutcome outcome = readBytes(bytes, "mixed.txt");
  ASSERT_EQ(outcome.status, ReadStatus::read);
  EXPECT_TRUE(isValidUtf8(outcome.document.text));
  // Shows that the rest was still read as UTF-8: taken for a single-byte encoding, the "ü" would
  // have become two other characters.
  EXPECT_NE(outcome.document.text.find("Grüße aus Köln"), std::string::npos);
}

// The inputs end one byte short of a character of two, three and four bytes. Such a tail is
// dropped without a replacement character, unlike the broken sequence in the middle of a text
// above.
TEST(TextDecoder, LeavesOutACharacterCutByTheEndOfTheBytes) {
  EXPECT_EQ(decodeText(std::string_view("abc\xC3"), 100), "abc");
  EXPECT_EQ(decodeText(std::string_view("abc\xE2\x82"), 100), "abc");
  EXPECT_EQ(decodeText(std::string_view("abc\xF0\x9D\x84"), 100), "abc");
}

TEST(Utf8, RefusesOverlongFormsSurrogatesAndCodePointsPastTheLast) {
  // In order: "/" in two and in three bytes, the surrogate U+D800, U+110000, a lead byte beyond
  // the range, a continuation byte alone and a lead byte alone.
  for (std::string_view bad : {"\xC0\xAF", "\xE0\x80\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80",
                               "\xF5\x80\x80\x80", "\x80", "\xC3"}) {
    EXPECT_FALSE(isValidUtf8(bad)) << testing::PrintToString(bad);
    EXPECT_NE(validUtf8(std::string(bad)).find("\uFFFD"), std::string::npos);
    EXPECT_TRUE(isValidUtf8(validUtf8(std::string(bad))));
  }
  // The neighbours just inside the borders must pass: U+10FFFF is the last code point, U+D7FF the
  // last before the surrogates and U+0800 the first that needs three bytes.
  EXPECT_TRUE(isValidUtf8("\xF4\x8F\xBF\xBF \xED\x9F\xBF \xE0\xA0\x80 plain ascii text here"));
}

}  // namespace
}  // namespace text_reader_test
}  // namespace vantle::app::content
