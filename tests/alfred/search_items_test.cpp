// `alfred search`: the request, and the items of its answer.
#include "alfred/search_items.hpp"

#include <gtest/gtest.h>

namespace vantle::alfred {
namespace search_items_test {
namespace {

// Covers a search from the typed query to the items shown: trimming, the request built from it,
// the item for no results, and the item for a hit. The item tests share one home folder and one
// set of apps, and change a single input at a time: the tilde setting, the kind of entry, the path
// or the missing apps. One test spells out a complete item; the others look just at the fields
// their input affects.
const std::string kHome = "/home/demo";
// In order: the tilde setting, the terminal, the editor and the shelf label, which is already a
// full sentence and is shown unchanged.
const AlfredApps kAllApps{true, "Ghostty", "Kate", "Add to Vantle's stash"};

// Sets just the path and the folder flag; the other fields keep their defaults.
link::VantleSearchResult result(std::string path, bool isDir = false) {
  link::VantleSearchResult hit;
  hit.path = std::move(path);
  hit.isDir = isDir;
  return hit;
}

TEST(AlfredSearchQuery, TrimsSpacesButNotLineBreaks) {
  EXPECT_EQ(trimQuery("  report \t"), "report");
  EXPECT_EQ(trimQuery("  "), "");
  // Unicode spaces at the ends go as well, here a no-break and an ideographic space, while the
  // space between the words stays. A line break is not trimmed, so in the next case it keeps the
  // query as it is.
  EXPECT_EQ(trimQuery("\u00A0two words\u3000"), "two words");
  EXPECT_EQ(trimQuery("\nreport\n"), "\nreport\n");
}

TEST(AlfredSearchQuery, AnEmptyQueryAsksForTheRecentFiles) {
  link::VantleRequest search = searchRequest("report", 40);
  // Parsing the encoded request makes key order irrelevant, and comparing the whole object shows
  // that fields left unset are not sent.
  EXPECT_EQ(Json::parse(link::encodeRequest(search)),
            Json({{"command", "search"}, {"query", "report"}, {"maxResults", 40}}));
  // An empty query switches the command and leaves the query field unset instead of sending an
  // empty string. The negative limit is passed on as given, without clamping.
  link::VantleRequest recents = searchRequest("", -3);
  EXPECT_EQ(recents.command, link::VantleCommand::recents);
  EXPECT_EQ(recents.query, std::nullopt);
  EXPECT_EQ(recents.maxResults, -3);
}

TEST(AlfredSearchItems, NoResults) {
  EXPECT_EQ(noResultsItem(""),
            Json({{"title", "No recent files"}, {"subtitle", ""}, {"valid", false}}));
  // Quotes in the query go into the title unescaped; escaping belongs to the step that writes the
  // document.
  EXPECT_EQ(noResultsItem("a \"b\""),
            Json({{"title", "No files match \"a \"b\"\""}, {"subtitle", ""}, {"valid", false}}));
}

TEST(AlfredSearchItems, AFileInTheHomeFolderWithEveryApp) {
  // The tilde form goes to text meant for reading or pasting: subtitle, copy, largetype and the fn
  // entry's arg. The uid, the icon, the preview and the args of the other actions keep the
  // absolute path.
  EXPECT_EQ(resultItem(result("/home/demo/Documents/a.txt"), kAllApps, kHome), Json::parse(R"({
    "uid": "/home/demo/Documents/a.txt",
    "type": "file:skipcheck",
    "title": "a.txt",
    "subtitle": "~/Documents",
    "arg": "/home/demo/Documents/a.txt",
    "icon": {"type": "fileicon", "path": "/home/demo/Documents/a.txt"},
    "quicklookurl": "/home/demo/Documents/a.txt",
    "text": {"copy": "~/Documents/a.txt", "largetype": "~/Documents/a.txt"},
    "variables": {"action": "open"},
    "mods": {
      "cmd": {"subtitle": "Show in Finder", "arg": "/home/demo/Documents/a.txt", "valid": true,
              "variables": {"action": "reveal"}},
      "alt": {"subtitle": "Open in Kate", "arg": "/home/demo/Documents/a.txt", "valid": true,
              "variables": {"action": "editor"}},
      "ctrl": {"subtitle": "Open its folder in Ghostty", "arg": "/home/demo/Documents/a.txt",
               "valid": true, "variables": {"action": "terminal"}},
      "shift": {"subtitle": "Add to Vantle's stash", "arg": "/home/demo/Documents/a.txt",
                "valid": true, "variables": {"action": "shelve"}},
      "fn": {"subtitle": "Paste path", "arg": "~/Documents/a.txt", "valid": true,
             "variables": {"action": "paste"}}
    }})"));
}

TEST(AlfredSearchItems, WithoutTildeTheCopiedPathIsWholeButTheSubtitleStaysShort) {
  AlfredApps apps = kAllApps;
  // Affects the copied, enlarged and pasted paths, but not the subtitle, which is shortened either
  // way.
  apps.tilde = false;
  // Not const, so looking up a missing key yields null and a failed comparison.
  Json item = resultItem(result("/home/demo/Documents/a.txt"), apps, kHome);
  EXPECT_EQ(item["subtitle"], "~/Documents");
  EXPECT_EQ(item["text"], Json({{"copy", "/home/demo/Documents/a.txt"},
                                {"largetype", "/home/demo/Documents/a.txt"}}));
  EXPECT_EQ(item["mods"]["fn"]["arg"], "/home/demo/Documents/a.txt");
}

TEST(AlfredSearchItems, FoldersAutocompleteUnlessTheirPathHoldsASpace) {
  struct Case {
    std::string path;
    bool isDir;
    std::optional<std::string> autocomplete;
  };
  // A completion is offered when the entry is a folder and its path has no space. It ends in a
  // space of its own, and its path is shortened where it lies in the home folder.
  for (const Case& row : std::vector<Case>{
           {"/home/demo/Projects", true, "in:~/Projects "},
           {"/home/demo/My Files", true, std::nullopt},
           {"/srv/data", true, "in:/srv/data "},
           {"/home/demo/Projects.txt", false, std::nullopt},
       }) {
    Json item = resultItem(result(row.path, row.isDir), kAllApps, kHome);
    // An absent key reads as an empty string here, which would pass for a missing completion, so
    // the other branch asks whether the key exists at all.
    if (row.autocomplete) {
      EXPECT_EQ(item.value("autocomplete", ""), *row.autocomplete) << row.path;
    } else {
      EXPECT_FALSE(item.contains("autocomplete")) << row.path;
    }
  }
  // For a folder the terminal opens in the folder itself, so the label drops the "its folder" that
  // a file's item has.
  EXPECT_EQ(
      resultItem(result("/home/demo/Projects", true), kAllApps, kHome)["mods"]["ctrl"]["subtitle"],
      "Open in Ghostty");
}

TEST(AlfredSearchItems, APathThatOnlyStartsLikeHomeIsNotAbbreviated) {
  // "/home/demox" shares its first characters with the home folder without lying inside it, so
  // both the parent shown and the copied path stay absolute.
  Json item = resultItem(result("/home/demox/a.txt"), kAllApps, kHome);
  EXPECT_EQ(item["subtitle"], "/home/demox");
  EXPECT_EQ(item["text"]["copy"], "/home/demox/a.txt");
}

TEST(AlfredSearchItems, MissingAppsShowWhereToSetThem) {
  // With no app names set, the three entries stay in the item but are not valid, and their
  // subtitles say which kind of app to set.
  Json item = resultItem(result("/home/demo/a.txt"), AlfredApps{}, kHome);
  EXPECT_EQ(item["mods"]["alt"], missingAppMod("an editor"));
  EXPECT_EQ(item["mods"]["ctrl"], missingAppMod("a terminal"));
  EXPECT_EQ(
      item["mods"]["shift"],
      Json({{"subtitle", "Set a shelf app in Vantle Settings > Open With"}, {"valid", false}}));
}

}  // namespace
}  // namespace search_items_test
}  // namespace vantle::alfred
