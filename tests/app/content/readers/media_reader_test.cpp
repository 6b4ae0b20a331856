// Audio tags and image metadata: each field where it belongs; files without metadata read as
// empty documents; damaged ones never crash.
#include <gtest/gtest.h>

#include "app/content/readers/utf8.hpp"
#include "tests/app/content/readers/fixtures.hpp"

namespace vantle::app::content {
namespace media_reader_test {
namespace {

using fixtures::readBytes;
using Strings = std::vector<std::string>;

// Filled by position: title, artist, album artist, album, comment, genre. All are strings, so
// reordering the fields of AudioTags would still compile and silently mix them up.
const fixtures::AudioTags kTags{"Blue in Green", "Miles Davis",      "Bill Evans",
                                "Kind of Blue",  "Recorded in 1959", "Jazz"};

struct AudioCase {
  const char* label;
  std::string bytes;
  const char* name;
};

class Audio : public testing::TestWithParam<AudioCase> {};

// One set of expectations serves every format: artist before album artist in the authors, the
// genre as the only keyword, and album then comment as lines of text.
TEST_P(Audio, TagsGoToTheirFields) {
  const ReadOutcome outcome = readBytes(GetParam().bytes, GetParam().name);
  ASSERT_EQ(outcome.status, ReadStatus::read) << outcome.reason;
  EXPECT_EQ(outcome.document.title, "Blue in Green");
  EXPECT_EQ(outcome.document.authors, (Strings{"Miles Davis", "Bill Evans"}));
  EXPECT_EQ(outcome.document.keywords, Strings{"Jazz"});
  EXPECT_EQ(outcome.document.text, "Kind of Blue\nRecorded in 1959\n");
}

// The last case repeats the MP3 bytes under a name without an extension, so the format has to be
// recognised from the content.
INSTANTIATE_TEST_SUITE_P(Formats, Audio,
                         testing::Values(AudioCase{"mp3", fixtures::mp3(kTags), "track.mp3"},
                                         AudioCase{"flac", fixtures::flac(kTags), "track.flac"},
                                         AudioCase{"mp3_unnamed", fixtures::mp3(kTags), "track"}),
                         [](const testing::TestParamInfo<AudioCase>& info) {
                           return info.param.label;
                         });

TEST(Audio, AFileWithoutTagsReadsEmpty) {
  const ReadOutcome outcome = readBytes(fixtures::flac({}), "silence.flac");
  ASSERT_EQ(outcome.status, ReadStatus::read) << outcome.reason;
  EXPECT_EQ(outcome.document.text, "");
  EXPECT_EQ(outcome.document.title, "");
  EXPECT_TRUE(outcome.document.authors.empty());
}

TEST(Audio, CutFilesNeverCrash) {
  const std::string whole = fixtures::mp3(kTags);
  // Starts at 0, so the empty file is tried too, and stops short of the whole one. Either read or
  // failed will do for a damaged file; skipped would mean it was never tried as audio.
  for (size_t cut = 0; cut < whole.size(); cut += 97) {
    const ReadOutcome outcome = readBytes(whole.substr(0, cut), "cut.mp3");
    EXPECT_NE(outcome.status, ReadStatus::skipped);
    EXPECT_TRUE(isValidUtf8(outcome.document.title));
  }
}

TEST(Images, MetadataGoesToItsFields) {
  // Designated initialisers must follow the order in which ImageTags declares its fields, or this
  // does not compile.
  const ReadOutcome outcome = readBytes(fixtures::jpeg({.title = "Harbour",
                                                        .creator = "Grace Hopper",
                                                        .artist = "Ada Lovelace",
                                                        .description = "Boats at dawn",
                                                        .exifDescription = "Taken from the pier",
                                                        .iptcKeywords = {"sea", "boats"},
                                                        .subjects = {"dawn", "sea"}}),
                                        "photo.jpg");
  ASSERT_EQ(outcome.status, ReadStatus::read) << outcome.reason;
  EXPECT_EQ(outcome.document.title, "Harbour");
  EXPECT_EQ(outcome.document.authors, (Strings{"Grace Hopper", "Ada Lovelace"}));
  // Subjects come first, then the IPTC keywords not already there: "sea" is in both lists and is
  // kept once, at its place among the subjects.
  EXPECT_EQ(outcome.document.keywords, (Strings{"dawn", "sea", "boats"}));
  EXPECT_EQ(outcome.document.text, "Boats at dawn\nTaken from the pier\n");
}

TEST(Images, AnImageWithoutMetadataReadsEmpty) {
  for (const char* name : {"plain.jpg", "plain"}) {
    const ReadOutcome outcome = readBytes(fixtures::plainJpeg(), name);
    ASSERT_EQ(outcome.status, ReadStatus::read) << outcome.reason;
    EXPECT_EQ(outcome.document.text, "");
    EXPECT_TRUE(outcome.document.keywords.empty());
  }
}

TEST(Images, AKindExiv2DoesNotKnowReadsEmpty) {
  // The bytes are plain words, so the empty text below also shows that the extension decided the
  // kind and they were not read as a text file.
  const ReadOutcome outcome = readBytes("no image format at all", "photo.heic");
  ASSERT_EQ(outcome.status, ReadStatus::read) << outcome.reason;
  EXPECT_EQ(outcome.document.text, "");
}

TEST(Images, BadBytesInMetadataComeOutValidUtf8) {
  const ReadOutcome outcome =
      readBytes(fixtures::jpeg({.artist = "Ren\xE9", .exifDescription = "caf\xE9 \xFF"}), "p.jpg");
  ASSERT_EQ(outcome.status, ReadStatus::read) << outcome.reason;
  // Stops the test here if there is no author, before the next line indexes the vector.
  ASSERT_EQ(outcome.document.authors.size(), 1u);
  // A lone 0xE9 is é in Latin-1 but invalid as UTF-8. No encoding is guessed for these fields:
  // each bad byte turns into one U+FFFD and the good characters around it stay.
  EXPECT_EQ(outcome.document.authors[0], "Ren\uFFFD");
  EXPECT_EQ(outcome.document.text, "caf\uFFFD \uFFFD\n");
}

TEST(Images, CutFilesNeverCrash) {
  const std::string whole =
      fixtures::jpeg({.title = "Harbour", .artist = "Ada", .iptcKeywords = {"sea"}});
  // The step of 41 bytes makes the cuts land at varied places in the JPEG's segments, from the
  // empty file up to nearly the whole image.
  for (size_t cut = 0; cut < whole.size(); cut += 41) {
    const ReadOutcome outcome = readBytes(whole.substr(0, cut), "cut.jpg");
    EXPECT_NE(outcome.status, ReadStatus::skipped);
    EXPECT_TRUE(isValidUtf8(outcome.document.text));
  }
}

}  // namespace
}  // namespace media_reader_test
}  // namespace vantle::app::content
