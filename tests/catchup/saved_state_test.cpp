// Tests of reading the app's saved state: which position a replay starts from, and which
// folders it leaves out.
#include "catchup/saved_state.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tests/support/sandbox.hpp"

namespace vantle::catchup {
namespace saved_state_test {
namespace {

// The current event ID of 800 is the cut-off for the cases below: a saved position of 800 is still
// usable, 801 is not.
const HistoryIdentity kIdentity = {"Debian GNU/Linux 12 (bookworm) (kernel 6.1.0)",
                                   "6F1C3B1E-0000-4000-8000-000000000001", 800};

// The IDs are inserted as raw JSON, which lets a case pass a list or a malformed number. Nothing
// is escaped, so the system and UUID must not contain quotes.
std::string state(const std::string& eventIds, const std::string& system = kIdentity.system,
                  const std::string& uuid = kIdentity.fseventsUUID) {
  return R"({"eventIDs":)" + eventIds + R"(,"system":")" + system + R"(","fseventsUUID":")" + uuid +
         R"("})";
}

struct SinceCase {
  const char* name;
  std::string text;
  std::optional<uint64_t> expected;
  // Defaults to the identity that state() writes, so a case names one only when the current side
  // has to differ.
  HistoryIdentity identity = kIdentity;
};

class SavedSinceTest : public ::testing::TestWithParam<SinceCase> {};

// One replay serves all the indexes, so it has to start at the oldest usable position; a later
// start would miss changes for the index that is furthest behind.
TEST_P(SavedSinceTest, PicksTheOldestPositionThatCanBeReplayed) {
  EXPECT_EQ(savedSince(GetParam().text, GetParam().identity), GetParam().expected);
}

// With 0, 500 and 900 saved, 0 means unsaved and 900 lies past the current 800, so 500 is left.
// Such entries are merely skipped, but an ID that is negative, fractional or too large
// (18446744073709551616 is 2^64, one past the maximum) rejects the whole text, even beside a valid
// 5. The system must match exactly: one added space is enough to refuse it. Unknown keys do no
// harm.
INSTANTIATE_TEST_SUITE_P(
    Cases, SavedSinceTest,
    ::testing::Values(
        SinceCase{"UnsavedAndFutureDropped", state(R"({"home":0,"a":500,"b":900})"), 500},
        SinceCase{"TheSmallest", state(R"({"a":700,"b":20,"c":800})"), 20},
        SinceCase{"TheCurrentIdItself", state(R"({"a":800})"), 800},
        SinceCase{"Empty", state("{}"), std::nullopt},
        SinceCase{"AllZero", state(R"({"a":0,"b":0})"), std::nullopt},
        SinceCase{"AllInTheFuture", state(R"({"a":801})"), std::nullopt},
        SinceCase{"OtherSystem", state(R"({"a":5})", kIdentity.system + " "), std::nullopt},
        SinceCase{"OtherHistory", state(R"({"a":5})", kIdentity.system, "OTHER"), std::nullopt},
        SinceCase{"NoHistoryOnEitherSide",
                  state(R"({"a":5})", kIdentity.system, ""),
                  5,
                  {kIdentity.system, "", 800}},
        SinceCase{"ExtraKey",
                  R"({"eventIDs":{"a":5},"system":")" + kIdentity.system + R"(","fseventsUUID":")" +
                      kIdentity.fseventsUUID + R"(","more":1})",
                  5},
        SinceCase{"WithoutTheUuid",
                  R"({"eventIDs":{"a":5},"system":")" + kIdentity.system + R"("})", std::nullopt},
        SinceCase{"NegativeId", state(R"({"a":5,"b":-1})"), std::nullopt},
        SinceCase{"FractionalId", state(R"({"a":5,"b":6.5})"), std::nullopt},
        SinceCase{"IdPast64Bits", state(R"({"a":18446744073709551616})"), std::nullopt},
        SinceCase{"IdsNotAnObject", state("[5]"), std::nullopt},
        SinceCase{"SystemNotAText", R"({"eventIDs":{"a":5},"system":1,"fseventsUUID":""})",
                  std::nullopt},
        SinceCase{"NotJson", "{", std::nullopt}, SinceCase{"NotAnObject", "[]", std::nullopt},
        SinceCase{"Nothing", "", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

struct FoldersCase {
  const char* name;
  std::string text;
  std::vector<std::string> expected;
};

class UnwatchedFoldersTest : public ::testing::TestWithParam<FoldersCase> {};

// The list is all or nothing. An unusable entry yields no folders at all, even when the one before
// it was fine.
TEST_P(UnwatchedFoldersTest, ReadsThePathsInOrderOrNone) {
  EXPECT_EQ(unwatchedFolders(GetParam().text), GetParam().expected);
}

// "InOrder" puts /b before /a to show that the list is not sorted, and its extra key is ignored.
INSTANTIATE_TEST_SUITE_P(
    Cases, UnwatchedFoldersTest,
    ::testing::Values(
        FoldersCase{"InOrder", R"({"folders":[{"path":"/b"},{"path":"/a","x":1}]})", {"/b", "/a"}},
        FoldersCase{"Empty", R"({"folders":[]})", {}},
        FoldersCase{"OneWithoutPath", R"({"folders":[{"path":"/a"},{}]})", {}},
        FoldersCase{"PathNotAText", R"({"folders":[{"path":"/a"},{"path":2}]})", {}},
        FoldersCase{"FoldersMissing", R"({"other":[]})", {}},
        FoldersCase{"FoldersNotAList", R"({"folders":{"path":"/a"}})", {}},
        FoldersCase{"NotJson", "folders", {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SavedStateFilesTest, ReadsTheFilesOfTheFolderAndTheirAbsence) {
  testing::Sandbox sandbox;
  std::string folder = sandbox.cacheHome + "/com.quietforge.Vantle";
  // The folder does not exist yet. A missing file has to read as nothing saved, without an
  // exception.
  EXPECT_EQ(loadSavedSince(folder, kIdentity), std::nullopt);
  EXPECT_TRUE(loadUnwatchedFolders(folder).empty());
  EXPECT_EQ(indexStateModified(folder), std::nullopt);

  std::filesystem::create_directories(folder);
  // The temporary stream closes at the end of the statement, so the text is on disk before the
  // time is set and the file is read.
  std::ofstream(folder + "/index-state.json") << state(R"({"home":42})");
  std::ofstream(folder + "/unwatched-folders.json") << R"({"folders":[{"path":"/x"}]})";
  std::filesystem::last_write_time(folder + "/index-state.json",
                                   std::filesystem::file_time_type::clock::now());
  EXPECT_EQ(loadSavedSince(folder, kIdentity), 42u);
  EXPECT_EQ(loadUnwatchedFolders(folder), std::vector<std::string>{"/x"});
  std::optional<double> modified = indexStateModified(folder);
  ASSERT_TRUE(modified);
  // The file clock may count from another epoch than 1970, so comparing with time() checks the
  // conversion. The 60 seconds allow for rounding and a slow machine.
  EXPECT_NEAR(*modified, static_cast<double>(std::time(nullptr)), 60);
}

}  // namespace
}  // namespace saved_state_test
}  // namespace vantle::catchup
