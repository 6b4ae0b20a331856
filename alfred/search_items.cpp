// `alfred search`: the launcher's results while the user types.
#include "alfred/search_items.hpp"

#include "alfred/alfred_send.hpp"
#include "alfred/alfred_text.hpp"
#include "platform/paths.hpp"

namespace vantle::alfred {
namespace {

// The spaces that are not line breaks: space, tab, and Unicode's other space separators.
constexpr std::string_view kSpaces[] = {" ",      "\t",     "\u00A0", "\u1680", "\u2000", "\u2001",
                                        "\u2002", "\u2003", "\u2004", "\u2005", "\u2006", "\u2007",
                                        "\u2008", "\u2009", "\u200A", "\u202F", "\u205F", "\u3000"};

// Returns the length in bytes, not characters: 1 for a tab, 2 for U+00A0, 3 for U+3000. Zero means
// no space is there, which also holds for empty text and ends the loop in trimQuery.
size_t spaceAtStart(std::string_view text) {
  for (std::string_view space : kSpaces) {
    if (text.substr(0, space.size()) == space) return space.size();
  }
  return 0;
}

// The size check must come first: with text shorter than the space, the subtraction would wrap
// around and substr would throw.
size_t spaceAtEnd(std::string_view text) {
  for (std::string_view space : kSpaces) {
    if (text.size() >= space.size() && text.substr(text.size() - space.size()) == space) {
      return space.size();
    }
  }
  return 0;
}

}  // namespace

// Each pass takes one space off, so mixed runs go too: U+3000, a space, "a b" and a tab become "a
// b". Inner spaces stay, and a line break stops the trimming at its end.
std::string trimQuery(std::string_view query) {
  while (size_t length = spaceAtStart(query)) query.remove_prefix(length);
  while (size_t length = spaceAtEnd(query)) query.remove_suffix(length);
  return std::string(query);
}

// Expects the output of trimQuery: a query of spaces alone would otherwise be sent as a search
// instead of asking for the recent files.
link::VantleRequest searchRequest(const std::string& trimmedQuery, int64_t count) {
  link::VantleRequest request;
  request.maxResults = count;
  if (trimmedQuery.empty()) {
    request.command = link::VantleCommand::recents;
  } else {
    request.command = link::VantleCommand::search;
    request.query = trimmedQuery;
  }
  return request;
}

Json noResultsItem(const std::string& trimmedQuery) {
  if (trimmedQuery.empty()) return messageItem("No recent files", "");
  return messageItem("No files match \"" + trimmedQuery + "\"", "");
}

// Actions get the full path, since "~" means nothing outside a shell; the short form is for
// display, completion and, if the preferences say so, copying. With home /home/demo,
// /home/demo/x/a.txt has the title "a.txt" and the subtitle "~/x".
Json resultItem(const link::VantleSearchResult& result, const AlfredApps& apps,
                const std::string& home) {
  const std::string& path = result.path;
  std::string shortPath = tildePath(path, home);
  std::string copyPath = apps.tilde ? shortPath : path;
  // Every key has an entry even when its app is missing, so holding it explains what to set up.
  // The terminal entry passes the path itself for files too; only its wording changes to "its
  // folder".
  Json mods = {
      {"cmd", modEntry("Show in Finder", "reveal", path)},
      {"alt", apps.editor ? modEntry("Open in " + *apps.editor, "editor", path)
                          : missingAppMod("an editor")},
      {"ctrl", apps.terminal
                   ? modEntry((result.isDir ? "Open in " : "Open its folder in ") + *apps.terminal,
                              "terminal", path)
                   : missingAppMod("a terminal")},
      {"shift", apps.shelf ? modEntry(*apps.shelf, "shelve", path) : missingAppMod("a shelf app")},
      {"fn", modEntry("Paste path", "paste", copyPath)},
  };
  // The "file:skipcheck" type makes the launcher treat the item as a file without checking that it
  // exists.
  Json item = {
      {"uid", path},
      {"type", "file:skipcheck"},
      {"title", lastPathComponent(path)},
      {"subtitle", tildePath(withoutLastPathComponent(path), home)},
      {"arg", path},
      {"icon", {{"type", "fileicon"}, {"path", path}}},
      {"quicklookurl", path},
      {"text", {{"copy", copyPath}, {"largetype", copyPath}}},
      {"variables", {{"action", "open"}}},
      {"mods", std::move(mods)},
  };
  // Tab-completing into a folder narrows the search to it; the query syntax ends a folder at a
  // space, so a folder whose path holds one cannot be offered.
  if (result.isDir && shortPath.find(' ') == std::string::npos) {
    // The closing space ends the folder part, so the user can type on at once: "in:~/x " and then
    // the words to find.
    item["autocomplete"] = "in:" + shortPath + " ";
  }
  return item;
}

void alfredSearch(std::string_view query, int64_t count) {
  std::string trimmed = trimQuery(query);
  auto response = alfredSend(searchRequest(trimmed, count));
  if (!response) return;
  if (!response->results || response->results->empty()) {
    printItems(Json::array({noResultsItem(trimmed)}));
    return;
  }
  // Preferences and home folder are read once for the whole list, and only when there are items to
  // build.
  AlfredApps apps = loadAlfredApps();
  std::string home = platform::homeFolder();
  Json items = Json::array();
  for (const auto& result : *response->results) items.push_back(resultItem(result, apps, home));
  // The items carry a "uid", from which the launcher learns what the user picks; "skipknowledge"
  // keeps it from reordering them, so the app's order stands.
  printItems(items, {{"skipknowledge", true}});
}

}  // namespace vantle::alfred
