// The Script Filter document and its kinds of item.
#include "alfred/script_filter.hpp"

#include <gtest/gtest.h>

namespace vantle::alfred {
namespace script_filter_test {
namespace {

// Checks the building blocks of a Script Filter document and then its final text. Items and
// modifier entries are compared as JSON values, where key order does not matter, whereas
// scriptFilterText is compared byte for byte. A message without variables is marked not valid and
// has no arg; giving it variables makes it valid with an empty arg.
TEST(ScriptFilterItems, AMessageIsActionableExactlyWhenItCarriesVariables) {
  EXPECT_EQ(messageItem("No recent files", ""),
            Json({{"title", "No recent files"}, {"subtitle", ""}, {"valid", false}}));
  EXPECT_EQ(messageItem("Vantle isn't running", "↩ to open it", Json{{"action", "launch"}}),
            Json({{"title", "Vantle isn't running"},
                  {"subtitle", "↩ to open it"},
                  {"valid", true},
                  {"arg", ""},
                  {"variables", {{"action", "launch"}}}}));
}

TEST(ScriptFilterItems, ModifierEntries) {
  // The path has a space to show that it goes into arg as it is, without quoting or escaping.
  EXPECT_EQ(modEntry("Show in Finder", "reveal", "/a b"),
            Json({{"subtitle", "Show in Finder"},
                  {"arg", "/a b"},
                  {"valid", true},
                  {"variables", {{"action", "reveal"}}}}));
  EXPECT_EQ(
      missingAppMod("a terminal"),
      Json({{"subtitle", "Set a terminal in Vantle Settings > Open With"}, {"valid", false}}));
}

TEST(ScriptFilterText, IsCompactWithSlashesAsTheyAreAndNoNewline) {
  Json items = Json::array({messageItem("/home/demo/\"q\"\n", "é")});
  // The keys come out in alphabetical order, not in the order they were added, and the extra
  // fields join `items` at the top level. The line break inside the title is written as an escape,
  // so the document stays on one line.
  EXPECT_EQ(scriptFilterText(items, {{"skipknowledge", true}}),
            R"({"items":[{"subtitle":"é","title":"/home/demo/\"q\"\n","valid":false}],)"
            R"("skipknowledge":true})");
  EXPECT_EQ(scriptFilterText(Json::array()), R"({"items":[]})");
}

TEST(ScriptFilterText, BytesThatAreNotUtf8StillMakeADocument) {
  // The literal is split because a hex escape takes in all hex digits that follow: "\xffb" would
  // be read as a single, too large character.
  Json items = Json::array({messageItem(std::string("a\xff") + "b", "")});
  std::string text = scriptFilterText(items);
  EXPECT_EQ(text, "{\"items\":[{\"subtitle\":\"\",\"title\":\"a\uFFFDb\",\"valid\":false}]}");
  EXPECT_TRUE(Json::accept(text));
}

}  // namespace
}  // namespace script_filter_test
}  // namespace vantle::alfred
