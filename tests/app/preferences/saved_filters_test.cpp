// The saved quick and folder filters: writes that change only what their record carries.
#include "app/preferences/saved_filters.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "app/answers/answers.hpp"
#include "tests/support/sandbox.hpp"

namespace vantle::app {
namespace saved_filters_test {
namespace {

using nlohmann::json;

// Filter records built in memory are written, found, renamed and deleted, first on a JSON
// preferences object and then as requests on a preferences file in a sandbox. The helper below
// fills in just the kind and the name, so a record carries no other field unless a test sets it.
// Every refusal is compared by its exact wording. The steps inside a test build on one another: a
// rename or a delete needs the filter that an earlier write left behind.
link::VantleFilterSpec spec(std::string kind, std::string name) {
  link::VantleFilterSpec record;
  record.kind = std::move(kind);
  record.name = std::move(name);
  return record;
}

// A refusal comes back as the string side of the result. It is recorded as a failure and null is
// returned, so the test goes on and a comparison with the expected filter fails too. The
// preferences are changed in place, and callers that want just the change ignore the result.
json written(json& preferences, const link::VantleFilterSpec& record) {
  auto result = writeFilter(preferences, record);
  if (auto* reason = std::get_if<std::string>(&result)) {
    ADD_FAILURE() << *reason;
    return nullptr;
  }
  return std::get<json>(result);
}

TEST(SavedFilters, AWriteChangesOnlyWhatItsRecordCarries) {
  json preferences = {{"other", 1}};
  auto first = spec("quick", "Images");
  first.extensions = ".png .jpg";
  first.prepend = "img";
  first.maxDepth = 3;
  first.key = "i";
  first.hue = 0.5;
  EXPECT_EQ(written(preferences, first),
            json::parse(R"({"name": "Images", "extensions": ".png .jpg", "prepend": "img",
                           "maxDepth": 3, "key": "i", "hue": 0.5})"));
  // Extensions and hue are left unset here, so the stored ones must survive. The empty prepend,
  // the depth of -1 and the key "none" are requests to clear: their entries vanish from the stored
  // filter instead of being saved with those values.
  auto clear = spec("quick", "Images");
  clear.prepend = "";
  clear.maxDepth = -1;
  clear.key = "none";
  clear.isDefault = true;
  EXPECT_EQ(written(preferences, clear),
            json::parse(R"({"name": "Images", "extensions": ".png .jpg", "hue": 0.5,
                           "isDefault": true})"));
  // The record's name is the new one and its rename field holds the name the filter has now. No
  // extensions are carried, so ".png .jpg" can only come from the old entry.
  auto rename = spec("quick", "Pictures");
  rename.rename = "Images";
  written(preferences, rename);
  EXPECT_EQ(findFilter(preferences, "quick", "Images"), std::nullopt);
  ASSERT_TRUE(findFilter(preferences, "quick", "Pictures"));
  EXPECT_EQ((*findFilter(preferences, "quick", "Pictures"))["extensions"], ".png .jpg");
  EXPECT_EQ(preferences["other"], 1);
}

TEST(SavedFilters, RefusedWritesLeaveThePreferencesAsTheyWere) {
  json preferences = json::object();
  // Two rows of the table below and the rename at the end need "Work" to exist with a folder.
  auto existing = spec("folder", "Work");
  existing.folders = std::vector<std::string>{"~/work"};
  written(preferences, existing);
  // A full copy, so later changes to the preferences cannot reach it.
  const json before = preferences;
  struct Case {
    link::VantleFilterSpec record;
    std::string reason;
  };
  // Takes the record by value and hands back the changed copy, so that a row fits in one
  // expression.
  auto with = [](link::VantleFilterSpec record, auto change) {
    change(record);
    return record;
  };
  // "Empty" was never saved and brings no folder, while "Work" has one that the empty list would
  // take away; both get the same refusal. A depth of -1 clears the limit, so -2 is the first value
  // below the range.
  for (const Case& row : std::vector<Case>{
           {spec("smart", "x"), "A filter is quick or folder, not \"smart\""},
           {spec("quick", ""), "A filter needs a name on one line"},
           {spec("folder", "Empty"), "A folder filter needs at least one folder"},
           {with(spec("folder", "Work"), [](auto& r) { r.folders = std::vector<std::string>{}; }),
            "A folder filter needs at least one folder"},
           {with(spec("folder", "Work"), [](auto& r) { r.prepend = "x"; }),
            "prepend belongs to quick filters, not folder filters"},
           {with(spec("quick", "Q"), [](auto& r) { r.match = "dirs"; }),
            "match takes both, files or folders, not \"dirs\""},
           {with(spec("quick", "Q"), [](auto& r) { r.autoOff = "soon"; }),
            "autoOff takes a time such as 90s, 10m or 2h, off or default, not \"soon\""},
           {with(spec("quick", "Q"), [](auto& r) { r.key = "ab"; }),
            "key takes one letter or digit, or none, not \"ab\""},
           {with(spec("quick", "Q"), [](auto& r) { r.hue = 1.5; }),
            "hue takes a number from 0 to 1"},
           {with(spec("quick", "Q"), [](auto& r) { r.maxDepth = -2; }),
            "maxDepth takes 0 or more, or -1 for no limit"},
           {with(spec("quick", "Q"), [](auto& r) { r.rename = "Missing"; }),
            "No quick filter named \"Missing\""},
           {with(spec("folder", "Home"), [](auto& r) { r.rename = "Missing"; }),
            "No folder filter named \"Missing\""},
       }) {
    auto result = writeFilter(preferences, row.record);
    // Stops here if the write was accepted, since reading the string side would then throw.
    ASSERT_TRUE(std::holds_alternative<std::string>(result)) << row.reason;
    EXPECT_EQ(std::get<std::string>(result), row.reason);
    // Compared after each row, so a refused write that still changed something is tied to its own
    // row.
    EXPECT_EQ(preferences, before) << row.reason;
  }
  auto clash = spec("folder", "Play");
  clash.folders = std::vector<std::string>{"~/play"};
  written(preferences, clash);
  // This asks for "Play" to become "Work", a name already taken by a folder filter.
  auto renameOnto = spec("folder", "Work");
  renameOnto.rename = "Play";
  EXPECT_EQ(std::get<std::string>(writeFilter(preferences, renameOnto)),
            "A folder filter named \"Work\" exists already");
  // The result is the reason for a refusal, and nothing when the delete worked.
  EXPECT_EQ(deleteFilter(preferences, "folder", "Nope"), "No folder filter named \"Nope\"");
  EXPECT_EQ(deleteFilter(preferences, "folder", "Play"), std::nullopt);
  EXPECT_EQ(findFilter(preferences, "folder", "Play"), std::nullopt);
}

TEST(SavedFilters, TheAnswersListWriteAndDeleteThroughThePreferencesFile) {
  vantle::testing::Sandbox sandbox;
  const std::string file = sandbox.configHome + "/preferences.json";
  // Each call hands over just the file's path and a fresh request, so a filter saved by one call
  // has to be found again by the next.
  auto request = [&](std::string action, std::optional<std::string> key = std::nullopt,
                     std::optional<std::string> value = std::nullopt,
                     std::optional<std::string> payload = std::nullopt) {
    link::VantleRequest r;
    r.command = link::VantleCommand::filters;
    r.action = std::move(action);
    r.key = std::move(key);
    r.value = std::move(value);
    r.payload = std::move(payload);
    return answerFilters(file, r);
  };
  EXPECT_EQ(request("list").status, "No saved filters");
  auto write =
      request("write", {}, {}, R"({"kind": "folder", "name": "Docs", "folders": ["~/d"]})");
  EXPECT_EQ(write.status, "Saved the folder filter \"Docs\"");
  EXPECT_EQ(request("list", "folder").status, "folder \"Docs\", folders [\"~/d\"]");
  // Without a kind both lists are in the payload, and the one with no filters is an empty array,
  // not a missing key.
  EXPECT_EQ(json::parse(*request("list").payload),
            json::parse(R"({"quick": [], "folder": [{"name": "Docs", "folders": ["~/d"]}]})"));
  EXPECT_EQ(request("write", {}, {}, "not json").error, "The filter record cannot be read");
  EXPECT_EQ(request("list", "smart").error, "A filter is quick or folder, not \"smart\"");
  EXPECT_EQ(request("delete", "folder", "Docs").status, "Deleted the folder filter \"Docs\"");
  // The same delete again is an error, not a silent success.
  EXPECT_EQ(request("delete", "folder", "Docs").error, "No folder filter named \"Docs\"");
}

}  // namespace
}  // namespace saved_filters_test
}  // namespace vantle::app
