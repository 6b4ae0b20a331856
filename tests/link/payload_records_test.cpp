// The filter and script records: exact members, absent ones left out, read back by the same rule.
#include "link/payload_records.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

#include "link/errors.hpp"

namespace vantle::link {
namespace payload_records_test {
namespace {

using nlohmann::json;

// Encodes filter and script records to JSON text and decodes that text again. The encoding tests
// compare parsed JSON, so member order does not matter to them, and the round trips compare text
// with text. The decoding tests take an empty optional as the failure of the whole record, while a
// missing optional member only leaves its own field empty.
TEST(SpecsTest, FilterWithOnlyKindAndNameHasTwoMembers) {
  VantleFilterSpec record;
  record.kind = "quick";
  record.name = "Docs/2024";
  EXPECT_EQ(json::parse(encodeFilterSpec(record)),
            json({{"kind", "quick"}, {"name", "Docs/2024"}}));
}

TEST(SpecsTest, EveryFilterMemberHasItsName) {
  // The values are given by position, so they must follow the order in which the struct declares
  // its fields. The empty strings, -1 and false are there on purpose: they are set values and have
  // to be written, unlike members that are absent.
  VantleFilterSpec record{"folder", "New", "Old",   std::vector<std::string>{"~/a", ""},
                          "",       "tmp", "files", "pre",
                          "app",    "raw", -1,      "none",
                          "star",   0.25,  "90s",   false};
  std::string text = encodeFilterSpec(record);
  // The record has to stay on one line, which a parsed comparison could not show.
  EXPECT_EQ(text.find('\n'), std::string::npos);
  EXPECT_EQ(json::parse(text), json({{"kind", "folder"},
                                     {"name", "New"},
                                     {"rename", "Old"},
                                     {"folders", {"~/a", ""}},
                                     {"extensions", ""},
                                     {"exclude", "tmp"},
                                     {"match", "files"},
                                     {"prepend", "pre"},
                                     {"append", "app"},
                                     {"rawQuery", "raw"},
                                     {"maxDepth", -1},
                                     {"key", "none"},
                                     {"icon", "star"},
                                     {"hue", 0.25},
                                     {"autoOff", "90s"},
                                     {"isDefault", false}}));
  auto back = decodeFilterSpec(text);
  ASSERT_TRUE(back);
  // Encoding the decoded record again and comparing the text covers all the members at once,
  // without a field by field check.
  EXPECT_EQ(encodeFilterSpec(*back), text);
}

TEST(SpecsTest, EveryScriptMemberHasItsName) {
  // The script text holds quotes and a newline, so the round trip also covers JSON escaping.
  // minFiles is 0 and two flags are false, which must be written like any other value.
  VantleScriptSpec record{"tidy", "zsh", "echo \"$@\"\n", "Tidy up", "t",   "png jpg", 0,
                          5,      true,  false,           true,      false, true,      true};
  std::string text = encodeScriptSpec(record);
  EXPECT_EQ(json::parse(text), json({{"name", "tidy"},
                                     {"runner", "zsh"},
                                     {"code", "echo \"$@\"\n"},
                                     {"description", "Tidy up"},
                                     {"key", "t"},
                                     {"extensions", "png jpg"},
                                     {"minFiles", 0},
                                     {"maxFiles", 5},
                                     {"filesOnly", true},
                                     {"dirsOnly", false},
                                     {"confirm", true},
                                     {"sequential", false},
                                     {"showOutput", true},
                                     {"replace", true}}));
  auto back = decodeScriptSpec(text);
  ASSERT_TRUE(back);
  EXPECT_EQ(encodeScriptSpec(*back), text);
}

TEST(SpecsTest, ScriptKeyRecordHasExactlyNameAndKey) {
  VantleScriptSpec record;
  record.name = "tidy";
  record.key = "t";
  // The literal text is compared here, so an extra member, a space or another key order fails. The
  // keys come out sorted, with "key" before "name", although name is set first.
  EXPECT_EQ(encodeScriptSpec(record), R"({"key":"t","name":"tidy"})");
}

TEST(SpecsTest, AbsentMembersReadBackAsAbsent) {
  // A whole number written as 3.0 is accepted for the integer maxDepth and becomes 3, and a null
  // hue reads the same as no hue.
  auto filter = decodeFilterSpec(R"({"kind": "quick", "name": "A", "maxDepth": 3.0, "hue": null})");
  ASSERT_TRUE(filter);
  EXPECT_EQ(filter->maxDepth, 3);
  EXPECT_FALSE(filter->hue || filter->rename || filter->folders || filter->isDefault);
  // An unknown member is ignored and does not fail the record.
  auto script = decodeScriptSpec(R"({"name": "s", "unknown": 1})");
  ASSERT_TRUE(script);
  EXPECT_FALSE(script->code || script->replace || script->minFiles);
}

class UnreadableFilterTest : public ::testing::TestWithParam<const char*> {};

TEST_P(UnreadableFilterTest, FailsAsAWhole) { EXPECT_FALSE(decodeFilterSpec(GetParam())); }

// The cases cover text that is no object, a missing kind or name, and members of the wrong type.
// An optional member of the wrong type fails the whole record and is not dropped: maxDepth 1.5 is
// refused because it has a fraction, where 3.0 would pass.
INSTANTIATE_TEST_SUITE_P(Cases, UnreadableFilterTest,
                         ::testing::Values("", "[]", R"({"name": "A"})", R"({"kind": "quick"})",
                                           R"({"kind": "quick", "name": 5})",
                                           R"({"kind": "quick", "name": "A", "maxDepth": 1.5})",
                                           R"({"kind": "quick", "name": "A", "folders": "~/a"})",
                                           R"({"kind": "quick", "name": "A", "isDefault": "true"})",
                                           R"({"kind": "quick", "name": "A", "hue": "red"})"));

TEST(SpecsTest, ScriptWithoutNameIsUnreadable) {
  EXPECT_FALSE(decodeScriptSpec(R"({"code": "x"})"));
  // The number 1 does not count as true.
  EXPECT_FALSE(decodeScriptSpec(R"({"name": "s", "confirm": 1})"));
}

TEST(SpecsTest, HueThatIsNotFiniteCannotBeEncoded) {
  for (double hue : {std::nan(""), std::numeric_limits<double>::infinity(),
                     -std::numeric_limits<double>::infinity()}) {
    // value() throws if the decoding fails, so the test cannot go on with an empty record.
    VantleFilterSpec record = decodeFilterSpec(R"({"kind": "quick", "name": "A"})").value();
    record.hue = hue;
    // JSON has no form for NaN or infinity, and nlohmann::json would write null, which reads back
    // as an absent hue. Throwing keeps the value from vanishing silently.
    EXPECT_THROW(encodeFilterSpec(record), CLIError) << hue;
  }
}

}  // namespace
}  // namespace payload_records_test
}  // namespace vantle::link
