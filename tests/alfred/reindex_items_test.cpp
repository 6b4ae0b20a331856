// `alfred reindex`: the items of a status answer.
#include "alfred/reindex_items.hpp"

#include <gtest/gtest.h>

#include <set>

namespace vantle::alfred {
namespace reindex_items_test {
namespace {

// Turns status answers written as JSON into reindex documents and compares both halves of the
// result: the items, and the extra fields that stand beside them. Each test goes through
// documentFor, which decodes the answer and supplies a fixed home folder, a fixed time and a
// made-up set of existing paths, so neither disk nor clock is read. Items are compared as a whole
// array, which pins their order: the running walk, then everything, then scopes, then drives. The
// last test checks the icon table by itself.
const std::string kHome = "/home/demo";
const double kNow = 1'800'000'000;
const std::string kGap = "\u202F";

// `present` stands for the disk: a path exists exactly when it is in the set, so by default none
// does. A failed decode is reported without ending the test, and value_or then gives an empty
// response instead of reading an empty optional.
ReindexDocument documentFor(const std::string& status, std::set<std::string> present = {}) {
  auto response = link::decodeResponse(status);
  EXPECT_TRUE(response) << status;
  return reindexDocument(response.value_or(link::VantleResponse{}), kHome, kNow,
                         [present](const std::string& path) { return present.count(path) > 0; });
}

TEST(AlfredReindexItems, AWalkInProgressComesFirstAndAsksToRunAgain) {
  ReindexDocument document = documentFor(R"({"scopes": [
      {"name": "Home", "rawValue": "home", "enabled": true, "indexed": true, "indexing": true,
       "count": 30500, "operationCount": 12000}]})");
  // The walk's own item shows operationCount (12000), while the other two show the stored count
  // (30500). The raw literals are broken off around kGap because numbers of five digits carry it.
  // Home has no lastIndexedAt here, so its subtitle ends after the count.
  EXPECT_EQ(document.items, Json::parse(R"([
    {"title": "Reindexing Home", "subtitle": "12)" +
                                        kGap + R"(000 files so far, ↩ to stop",
     "arg": "", "variables": {"reindex": "cancel"}},
    {"title": "Reindex everything", "subtitle": "30)" +
                                        kGap + R"(500 files in 1 scopes",
     "arg": "", "variables": {"reindex": "all"}},
    {"title": "Reindex Home", "subtitle": "30)" +
                                        kGap + R"(500 files", "arg": "",
     "variables": {"reindex": "home"}, "icon": {"type": "fileicon", "path": "/home/demo"}}
  ])"));
  // The rerun interval is there because a walk is running; an idle answer leaves the key out.
  EXPECT_EQ(document.extra, Json({{"skipknowledge", true}, {"rerun", 0.5}}));
}

TEST(AlfredReindexItems, KeepsEnabledScopesAndDrivesThatAreThere) {
  // Two entries must vanish although they report a walk: the library scope is disabled, and the
  // drive "Gone" is enabled but not in the set of present paths. "Off" is the reverse, present but
  // disabled. "/srv/data" is indexing without an operationCount, which must count as 0.
  ReindexDocument document = documentFor(R"({
    "scopes": [
      {"name": "Home", "rawValue": "home", "enabled": true, "indexed": true, "indexing": false,
       "count": 1200, "lastIndexedAt": 1799992800},
      {"name": "Library", "rawValue": "library", "enabled": false, "indexed": false,
       "indexing": true, "count": 99999, "operationCount": 5},
      {"name": "/srv/data", "rawValue": "/srv/data", "enabled": true, "indexed": true,
       "indexing": true, "count": 3}],
    "volumes": [
      {"name": "USB", "path": "/media/demo/USB", "enabled": true, "indexed": true,
       "indexing": true, "count": 40000, "operationCount": 250},
      {"name": "Gone", "path": "/media/demo/Gone", "enabled": true, "indexed": true,
       "indexing": true, "count": 7, "operationCount": 7},
      {"name": "Off", "path": "/media/demo/Off", "enabled": false, "indexed": false,
       "indexing": false, "count": 1}]})",
                                         {"/media/demo/USB", "/media/demo/Off"});
  // Progress sums the walks that are kept: 0 for "/srv/data" plus 250 for "USB". The total is 1200
  // + 3 = 1203 in 2 scopes, so the drive's 40000 files are left out of it. Home's age is
  // 1800000000 - 1799992800 = 7200 seconds, hence 2 hours. The scope named by a path gets no icon,
  // while the drive gets its own path as one.
  EXPECT_EQ(document.items, Json::parse(R"([
    {"title": "Reindexing /srv/data, USB", "subtitle": "250 files so far, ↩ to stop", "arg": "",
     "variables": {"reindex": "cancel"}},
    {"title": "Reindex everything", "subtitle": "1203 files in 2 scopes", "arg": "",
     "variables": {"reindex": "all"}},
    {"title": "Reindex Home", "subtitle": "1200 files, indexed 2 hours ago", "arg": "",
     "variables": {"reindex": "home"}, "icon": {"type": "fileicon", "path": "/home/demo"}},
    {"title": "Reindex /srv/data", "subtitle": "3 files", "arg": "",
     "variables": {"reindex": "/srv/data"}},
    {"title": "Reindex USB", "subtitle": "/media/demo/USB, 40)" +
                                        kGap + R"(000 files", "arg": "",
     "variables": {"reindex": "/media/demo/USB"},
     "icon": {"type": "fileicon", "path": "/media/demo/USB"}}
  ])"));
  EXPECT_EQ(document.extra, Json({{"skipknowledge", true}, {"rerun", 0.5}}));
}

TEST(AlfredReindexItems, NothingIndexingAndNothingEnabled) {
  ReindexDocument document = documentFor(R"({"status": "idle"})");
  // An answer without scopes or volumes still offers the item for everything, with zero counts.
  EXPECT_EQ(document.items, Json::parse(R"([{"title": "Reindex everything",
    "subtitle": "0 files in 0 scopes", "arg": "", "variables": {"reindex": "all"}}])"));
  EXPECT_EQ(document.extra, Json({{"skipknowledge", true}}));
}

TEST(AlfredReindexItems, ScopeIconsAreTheScopesFoldersUnderTheHomeFolder) {
  // The keys are the scopes' raw values. The first three paths are built from the home folder
  // given here; the last three are fixed and ignore it.
  auto icons = scopeIconPaths(kHome);
  EXPECT_EQ(icons.at("home"), "/home/demo");
  EXPECT_EQ(icons.at("library"), "/home/demo/Library");
  EXPECT_EQ(icons.at("cloud"), "/home/demo/Library/CloudStorage");
  EXPECT_EQ(icons.at("root"), "/");
  EXPECT_EQ(icons.at("applications"), "/Applications");
  EXPECT_EQ(icons.at("system"), "/System");
}

}  // namespace
}  // namespace reindex_items_test
}  // namespace vantle::alfred
