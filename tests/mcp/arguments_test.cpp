// Tests of the conversions from a tool's JSON arguments to command-line words.
#include "mcp/arguments.hpp"

#include <gtest/gtest.h>

#include "mcp/tool.hpp"
#include "tests/support/scoped_environment.hpp"

namespace vantle::mcp {
namespace arguments_test {
namespace {

// Each value is parsed from JSON text, so the parser picks its type and 2.0 stays a float, not the
// integer 2. 18446744073709551615 is the largest unsigned 64-bit integer, which a signed or
// floating type would not keep exactly. 1e20 is beyond it, so it is held as a float and printed as
// 1e+20. Null, arrays and objects come out as compact JSON.
TEST(ArgumentsTest, ArgTextKeepsBooleansIntegersAndFloatsApart) {
  struct Case {
    const char* json;
    const char* text;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"true", "true"},
           {"false", "false"},
           {"30", "30"},
           {"-7", "-7"},
           {"18446744073709551615", "18446744073709551615"},
           {"2.0", "2.0"},
           {"0.5", "0.5"},
           {"1e20", "1e+20"},
           {"-0.25", "-0.25"},
           {"\"text\"", "text"},
           {"\"\"", ""},
           {"null", "null"},
           {"[1,\"a\"]", "[1,\"a\"]"},
           {"{\"a\":1}", "{\"a\":1}"},
       }) {
    EXPECT_EQ(argText(Json::parse(c.json)), c.text) << c.json;
  }
}

// An empty string gives two words, the option and an empty one, while null and a missing key give
// none. False still counts as a value: it becomes --no=false.
TEST(ArgumentsTest, OptionArgJoinsTheValueOrPassesAnEmptyText) {
  Json args = Json::parse(R"({"count": 30, "ratio": 30.0, "name": "", "none": null, "no": false})");
  EXPECT_EQ(optionArg(args, "--count", "count"), Words{"--count=30"});
  EXPECT_EQ(optionArg(args, "--count", "ratio"), Words{"--count=30.0"});
  EXPECT_EQ(optionArg(args, "--name", "name"), (Words{"--name", ""}));
  EXPECT_EQ(optionArg(args, "--none", "none"), Words{});
  EXPECT_EQ(optionArg(args, "--absent", "absent"), Words{});
  EXPECT_EQ(optionArg(args, "--no", "no"), Words{"--no=false"});
}

// The text "1" sets the flag but the number 1 does not, and "on" is not among the spellings.
TEST(ArgumentsTest, FlagArgTakesTrueAndItsSpellings) {
  struct Case {
    const char* value;
    bool set;
  };
  for (const Case& c : std::initializer_list<Case>{{"true", true},
                                                   {"\"YES\"", true},
                                                   {"\"True\"", true},
                                                   {"\"1\"", true},
                                                   {"false", false},
                                                   {"\"no\"", false},
                                                   {"\"on\"", false},
                                                   {"1", false},
                                                   {"null", false}}) {
    Json args = {{"flag", Json::parse(c.value)}};
    EXPECT_EQ(flagArg(args, "flag", "--flag"), c.set ? Words{"--flag"} : Words{}) << c.value;
  }
  EXPECT_EQ(flagArg(Json::object(), "flag", "--flag"), Words{});
}

// A value outside a list is treated as a list of one, and entries that are not strings are turned
// into their text, so 2 becomes "2".
TEST(ArgumentsTest, ListArgDropsEmptyEntriesAndTakesSingleValues) {
  Json args = Json::parse(R"({"list": ["a", "", 2, true], "one": "b", "empty": "", "n": null})");
  EXPECT_EQ(listArg(args, "list"), (Words{"a", "2", "true"}));
  EXPECT_EQ(listArg(args, "one"), Words{"b"});
  EXPECT_EQ(listArg(args, "empty"), Words{});
  EXPECT_EQ(listArg(args, "n"), Words{});
  EXPECT_EQ(listArg(args, "absent"), Words{});
}

// A tilde counts just at the start of a path, and a user name that does not exist leaves the path
// as it was.
TEST(ArgumentsTest, PathsArgExpandsTheHomeFolderOnly) {
  testing::ScopedEnvironment home("HOME", "/home/someone");
  Json args = Json::parse(R"({"paths": ["~/a", "~", "rel/b", "/abs/~c", "~nosuchuser-xyz/d"]})");
  EXPECT_EQ(pathsArg(args, "paths"),
            (Words{"/home/someone/a", "/home/someone", "rel/b", "/abs/~c", "~nosuchuser-xyz/d"}));
  // A named user's folder does not come from HOME, which points elsewhere here. The test needs a
  // system where root's home folder is /root.
  Json root = Json::parse(R"({"paths": "~root/x"})");
  EXPECT_EQ(pathsArg(root, "paths"), Words{"/root/x"});
}

// An empty list, a list of one empty entry, an empty text and null must all end in the same error.
TEST(ArgumentsTest, PathsArgRefusesNothing) {
  for (const char* value : {R"([])", R"([""])", R"("")", R"(null)"}) {
    Json args = {{"paths", Json::parse(value)}};
    try {
      pathsArg(args, "paths");
      ADD_FAILURE() << value << " gave paths";
    } catch (const VantleMCPError& error) {
      EXPECT_EQ(error.message(), "no paths given") << value;
    }
  }
}

}  // namespace
}  // namespace arguments_test
}  // namespace vantle::mcp
