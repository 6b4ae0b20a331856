// The MCP tools that search the index and look after it: search, status, reindex, adding and
// removing paths, recents, opening files, the Everything index, live changes, and the two
// explanations of why a path is missing or ranks where it does.
#include "mcp/tool_catalogue.hpp"

namespace vantle::mcp::catalogue {

// Builds the descriptions an agent reads to choose a tool for finding files, looking after the
// index or learning why a path is missing. Nothing is run here: an entry pairs a name with prose
// and, where the tool takes arguments, their descriptions and the names of the required ones. The
// property helpers describe single arguments, scopesText takes the wording that goes around the
// scope names, and withRefusal wraps the prose of tools that can change something. The texts send
// an agent from one tool to another by name, so renaming a tool means updating the other texts
// that mention it.
std::vector<ToolDescription> searchTools() {
  // Entries come back in the order they are pushed. A push can reallocate the vector, so a pointer
  // or reference to an earlier entry must not be kept across a later push_back. Each entry is one
  // complete statement, so it can be moved without touching its neighbours.
  std::vector<ToolDescription> tools;
  // Only query is required; the other arguments narrow the search, pick another index or change
  // the order. The limits in the prose, such as 30 results, 2000 files read or 256 MB, are text
  // alone: editing one changes what an agent is told, not what a search does, so text and
  // behaviour have to be changed together. Some arguments override others, and the texts are where
  // an agent learns it: allDrives makes everything ignored, and mac leaves scopes and folders
  // without effect. In the query text a doubled backslash reaches the agent as a single one, so
  // \\# is read as \#.
  tools.push_back(tool(
      "vantle_search",
      "Search Vantle's index the way the search window does, with each result's score and "
      "quality. To reproduce a complaint, pass the user's exact query and the quickFilter "
      "or folderFilter they had on (vantle_filter_list names them); the window wraps the "
      "query in the filter's own tokens and this does the same. It does not apply the "
      "window's live tidying (results deleted or excluded since the last walk are hidden "
      "there), minQueryLength. Use vantle_explain_search to see why a file ranks where it "
      "does. everything searches the Everything index alone, loading it first and building "
      "it on first use; it is refused while Everything is turned off (vantle_everything). "
      "allDrives searches the saved index of every external drive alone, the ones "
      "unplugged right now too, and the status names each drive searched and marks the "
      "disconnected ones: use it to find which drive holds a file. searchBar orders the "
      "results as the search bar shows them, so it works as a launcher: up to 3 installed "
      "apps whose names match go first (the whole name, its start, its initials or a word, "
      "a close fuzzy reading, or a misspelling when nothing else matched), the most "
      "recently opened first among equals, then any other app among the first 10. A file "
      "whose name starts with what was typed keeps a fuzzy or misspelt app match below it. "
      "Use it to reproduce what the bar showed.",
      {{"searchBar",
        booleanProperty(
            "order results as the search bar does, with matching installed apps first")},
       {"query",
        stringProperty(
            "the query as typed, operators included (.pdf, in:~/Documents, !foo, 'exact, ^start, "
            "end$). ext:pdf;jpg is .pdf .jpg, file: keeps to files (as !/ does) and folder: to "
            "folders, alone or before a word (folder:photos). An in: folder with no leading / or "
            "~ starts from Home (in:documents/pdfs), or from the one folder or drive the search "
            "is kept to: always from a single drive in scopes, unplugged ones included, and from "
            "a folderFilter or quickFilter with one folder, or one folders entry, when that "
            "folder holds it (one on another drive than the startup disk isn't looked in, and is "
            "taken as typed). An in: folder inside the search's folders narrows the search to "
            "it; one outside them adds to them. [term] looks inside files instead of names, and "
            "every word in brackets must be there, in any order: invoice [client], .jpg [dog], "
            "[payment received]. A quoted phrase in brackets is matched as written: [\"all "
            "rights reserved\"]. [invoice|receipt] takes either word, and [!paid] a file without "
            "it (with only ! terms in brackets, the rest of the query has to narrow the search). "
            "content:paid is [paid] and !content:paid [!paid]; content:\"two words\" is a "
            "phrase. A [term] also matches the keywords Spotlight holds for a file. #tag keeps "
            "files with a Finder tag containing tag (#work finds Work and Client work) and @name "
            "files with an author containing name (.pdf @stripe), in any case; #work|home takes "
            "either, and quotes keep a space (#\"client work\"). Only Spotlight's index answers "
            "these, so files it doesn't index (hidden folders, insides of packages, drives "
            "without an index) are never found for them. With no folders or drive named, "
            "Spotlight is asked on the startup disk and on the connected drives searched that it "
            "indexes and that read fast; a slow one (a USB hard disk, say) is skipped unless "
            "readAll is set. # and @ count only at the start of a word, so icon@2x stays a name, "
            "and \\# or \\@ is the plain character. dm: and dc: (or modified: and created:) keep "
            "the results to a time: today, yesterday, thisweek, lastmonth or thisyear (calendar "
            "weeks, months and years), a month or weekday name (march, mon: the latest one), "
            "10mins, 6h, 7d, 2weeks, 3m or 1y back from now (m is months), a year, month or day "
            "(2025, 2025-03, 2025-03-14, from local midnight), a range a..b open at either end "
            "(dm:..2024 is before 2024, dc:2025-01..2025-03 the first quarter), or after or "
            "before one with >, >=, <, <= (dm:>2024 is from 2025 on, dm:<7d older than a week). "
            "size: keeps the results to files, apps and other packages (by the size Spotlight "
            "adds up for them; never plain folders) of a size: size:>1mb, size:<=500kb, "
            "size:10mb..50mb, or size:1mb for 1 MB up to 2 MB; kb, mb, gb and tb count in "
            "thousands. With [term]s Spotlight's index takes the dates and sizes too; otherwise "
            "the first 20000 files the rest of the query finds are looked at, and dates or sizes "
            "alone are asked of Spotlight's index (readAll checks every indexed file). "
            "Spotlight's index answers first, for the files it holds text for (documents, PDFs, "
            "code, iCloud files not downloaded, text and objects recognised in images). A term "
            "of 5 letters or more matches the start of a word (invoice finds invoices; CamelCase "
            "splits, so uielement finds LSUIElement), a shorter one the whole word or its plural "
            "(cat, cats, not category); exact mode matches the term anywhere. No typo tolerance "
            "and no stemming. When the rest of the query, folders, scopes or a filter narrow the "
            "search, the first 2000 files they find are also read the same way, "
            "case-insensitive: that reaches what Spotlight skips (hidden folders, files with no "
            "extension, packages). Binaries are skipped (binary plists are read), as are media, "
            "archives, files over 256 MB and iCloud files that aren't downloaded. Another "
            "drive's files are read only when it answers reads in well under a millisecond "
            "(internal disks, fast SSDs): USB sticks, spinning disks, shares and unplugged "
            "drives never are, so a search kept to one of them has Spotlight's matches only. "
            "With .app in the query, a matching app is read with its own files that the ignore "
            "rules keep. Reading stops after a minute with what it found. The status says when "
            "slow drives were skipped, more files were found than read, or the minute ran out; "
            "readAll reads them. \\[ is a literal bracket in a name.")},
       {"readAll",
        booleanProperty(
            "for a [term] search: read files on slow drives and network shares too (USB sticks, "
            "spinning disks, a share that answers within 2s, never unplugged drives), and up to "
            "200000 files the rest of the query finds instead of the first 2000. With only dates "
            "or sizes in the query, checks every file Vantle indexed instead of only Spotlight's "
            "index, which leaves out hidden folders and the insides of packages and libraries: "
            "seconds for a whole disk. Slower; still stops after a minute. The same as the "
            "window's button for what a search left unread")},
       {"mode",
        choiceProperty(
            {"fuzzy", "exact"},
            "search the way this search mode does, to reproduce what a user of the other mode "
            "sees or to compare the two. Defaults to the searchMode setting (vantle_settings). "
            "exact also follows hideSystemFiles")},
       {"count", countProperty("how many results, default 30")},
       {"quickFilter", stringProperty("a saved quick filter's name")},
       {"folderFilter", stringProperty("a saved folder filter's name")},
       {"folders", arrayProperty("only inside these folders")},
       {"suffix", stringProperty("extensions, e.g. '.png .jpg'")},
       {"dirsOnly", booleanProperty("only folders")},
       {"scopes",
        arrayProperty(scopesText(
            "only these scopes: ",
            ", or a drive by name or /Volumes path. A drive is searched through its saved index, "
            "connected or not, even with everything"))},
       {"everything", booleanProperty("search the Everything index instead")},
       {"mac",
        stringProperty(
            "search another Mac's index instead of this Mac's, by its name from vantle_macs "
            "list. That Mac runs the search, and the paths come back as "
            "gray:/Users/demo/notes.txt. count, mode, quickFilter and folderFilter apply with "
            "it, a folder filter's Home folders being that Mac's home; scopes, folders and "
            "drives are this Mac's and don't.")},
       {"allDrives",
        booleanProperty(
            "search the external drives' saved indexes, connected or not. A result's path starts "
            "with /Volumes/<drive name>, the drive it is on. Scopes given with it are searched "
            "as well, and everything is ignored, since Everything has no index of a drive")}},
      {"query"}));
  // Passes only a name and a description, so the tool takes no arguments and always reports on the
  // whole index. Its last sentence carries the distinction an agent needs before it blames a rule:
  // a scope can be enabled and still have nothing to find, because enabling and walking are
  // separate states. An agent that sees enabled without indexed should look to vantle_reindex
  // rather than to the ignore lists.
  tools.push_back(
      tool("vantle_index_status",
           "The index: every scope (enabled, indexed, entry count, whether it is being indexed "
           "now), every external volume, the Everything index, and what Vantle is doing. A "
           "scope that is enabled but not indexed has not been walked yet, and its files cannot "
           "show up."));
  // No argument is required, and the empty call is the most expensive one, since it walks
  // everything; that is why the prose pushes the agent to name a scope. The four switches have no
  // text of their own, so the description is the one place that explains rebuild, cancel,
  // everything and wait, and shortening it would leave them as bare names. The prose ends in a
  // full stop and a space rather than a list of actions, because the refusal wording concerns the
  // tool as a whole.
  tools.push_back(
      tool("vantle_reindex",
           withRefusal(
               "Walk scopes or volumes again. With no scopes it walks everything, which takes "
               "minutes on a large home folder; name the scope or volume that changed instead. "
               "rebuild pauses search until the walk is done; the walk is the same without it, and "
               "both replace the saved index. cancel stops indexing. everything walks the "
               "Everything index again, which normally follows file changes on its own. wait "
               "returns when it is done, or after 10 minutes saying it is still going. Changing an "
               "ignore list through vantle_ignore already reindexes what it covers. "),
           {{"scopes", arrayProperty(scopesText("", ", or a volume path like /Volumes/Backup"))},
            {"rebuild", booleanProperty()},
            {"cancel", booleanProperty()},
            {"everything", booleanProperty()},
            {"wait", booleanProperty()}}));
  // Both action and paths are required, so a call can't fall back on a default that alters the
  // index. The prose ends with "add and remove: " because has only looks, and the refusal wording
  // should be read as covering the two actions that change something. The second string given to
  // scopesText starts with its own full stop, as it continues the sentence straight after the
  // scope names. Leaving scopes out means different things by action: add works on the one scope
  // the path belongs to, while remove and has go through every index.
  tools.push_back(tool(
      "vantle_index_paths",
      withRefusal(
          "Add paths to the live index, remove them from it, or check whether they are in it, "
          "right now and without a walk. The scope is picked from the path. It does NOT change "
          "any rule, so a removed path comes back on the next reindex and an added one that a "
          "rule excludes goes again: to keep a path out or let it in for good, use "
          "vantle_ignore exclude or include. has is the quick check; vantle_explain_path says "
          "why. add and remove: "),
      {{"action", choiceProperty({"add", "remove", "has"})},
       {"paths", arrayProperty()},
       {"scopes",
        arrayProperty(scopesText(
            "only these scopes' indexes: ",
            ". Without it, add picks the scope from the path, and remove and has look in every "
            "index"))}},
      {"action", "paths"}));
  // This tool only reads, so its text isn't wrapped in withRefusal. The description ties the
  // result to defaultResultsMode because the same call can give two different lists, recent files
  // or the most opened ones, and an agent that compares it with what a user sees has to know which
  // is set. The count is optional, and its default of 50 is stated in the text, not set here.
  tools.push_back(
      tool("vantle_recents",
           "What the search window lists before anything is typed: recent files, or the files "
           "opened from Vantle most often, as the defaultResultsMode setting picks "
           "(vantle_settings_get). Use it to see what the user sees on opening Vantle, or to "
           "find a file they used lately without guessing its name.",
           {{"count", countProperty("how many, default 50")}}));
  // Opening counts as a change because the paths then rank higher and appear in recent files, so
  // the prose goes through withRefusal even though no file is modified. paths is required and how
  // is not, since the description names open as the default. The five values of how carry no text
  // of their own: their meanings stand in the brackets of the description, in the same order as
  // the list of choices, so a new value has to be added in both places.
  tools.push_back(tool(
      "vantle_open",
      withRefusal(
          "Open files on the user's screen the way Vantle's toolbar does. how: open (each in "
          "its default app, the default), reveal (select them in Finder), terminal (the "
          "terminal set in Vantle, a file's folder for a file), editor (the editor set in "
          "Vantle), shelve (the shelf app set in Vantle, or Vantle's own stash). The paths "
          "count as opened from Vantle, so they rank higher in search and show in recent "
          "files. It does NOT run scripts on them; that is the search window's script actions. "),
      {{"paths", arrayProperty()},
       {"how", choiceProperty({"open", "reveal", "terminal", "editor", "shelve"})}},
      {"paths"}));
  // The switch and the saved files are independent, and the text keeps them apart: off leaves the
  // saved index on disk, delete leaves the switch alone. To stop Everything and free its space an
  // agent therefore needs both actions. For example, delete while the switch is on removes the
  // files, but the next Everything search walks the local disks and builds them again. The closing
  // words split the actions by permission, with status open and the other three followed by the
  // refusal wording.
  tools.push_back(
      tool("vantle_everything",
           withRefusal(
               "The Everything index's switch and its saved files. status says whether Everything "
               "is on, its state (off, unloaded, loading, indexing, ready), its entry count while "
               "loaded, and how much disk its saved index takes. on and off change the "
               "everythingEnabled setting, as Enable Everything index in Settings > Search does: "
               "off stops its walk and its following of file changes, unloads it, refuses searches "
               "that ask for it, and hides its asterisk and shortcut in the window, the search bar "
               "and the file server, keeping the saved index on disk. on starts nothing; the next "
               "Everything search loads the saved index, or walks the local disks when there is "
               "none. delete unloads it and removes the saved index to free the space, and leaves "
               "the switch as it was. status: open; on, off and delete: "),
           {{"action", choiceProperty({"status", "on", "off", "delete"})}}));
  // The second braced list, {"paths"}, names the required argument, while the first describes it;
  // a name in one must match the other exactly. paths is an array, so several files can be checked
  // in one call. The text marks the border with vantle_explain_search: this tool answers whether a
  // path is in the index whatever was typed, and the other takes over once it is. It reports the
  // ways to bring a path back but applies none, which is left to vantle_ignore.
  tools.push_back(
      tool("vantle_explain_path",
           "Why a path is or is not in the index: whether it exists, which engine holds it, the "
           "scope it belongs to and whether that scope is on, then the exact blocklist or "
           "ignore-file rule lines that exclude it, with a verdict. When it is excluded, also "
           "the ways to bring it back, numbered; vantle_ignore include applies one. Start here "
           "for 'X never shows up'. It does not look at any query: when the path is indexed and "
           "still missing, use vantle_explain_search.",
           {{"paths", arrayProperty()}}, {"paths"}));
  // Nothing is required, because list is the default action and needs no arguments, and hidden
  // needs none either. paths matters only to hide and unhide, and since the required list can't
  // express that condition, the text of paths says so instead. The description repeats that hiding
  // affects the pane and not the index, as the two are easily confused: a hidden log file is still
  // found by a search, while one excluded through vantle_ignore is not. The limit of 600 seconds
  // and the default of 200 changes are stated in words only.
  tools.push_back(tool(
      "vantle_live_changes",
      withRefusal(
          "The files the live index added, changed or removed recently, as the search window's "
          "live changes pane lists them (with its Indexed only toggle on), oldest first. Use "
          "it to find files that keep changing and clutter the index: logs, caches, databases "
          "rewritten every few seconds. vantle_ignore exclude then keeps them out, and "
          "vantle_explain_path says which rule already covers one. waitSeconds waits and "
          "returns what changed during the wait. all also lists the changes the pane leaves "
          "out (blocked, ignored, or hidden from the pane), each with hiddenBy saying why. "
          "action hide and unhide change what the pane shows the user, never what is indexed: "
          "for files that are useful to find but drown out the changes worth seeing. A folder "
          "covers everything in it, and unhide also takes away a folder above the path that "
          "hides it. To keep a file out of the index, use vantle_ignore instead. hidden lists "
          "what the pane hides. hide and unhide: "),
      {{"since", numberProperty("seconds back to list from, default all that is kept")},
       {"waitSeconds",
        numberProperty("wait this long, then list what changed meanwhile (up to 600)")},
       {"count", countProperty("most changes to list, default 200")},
       {"all", booleanProperty("also list the changes the pane leaves out")},
       {"action", choiceProperty({"list", "hide", "unhide", "hidden"},
                                 "list (default), hide, unhide, or hidden")},
       {"paths", arrayProperty(
                     "for hide and unhide: files or folders; a folder covers everything in it")}}));
  // Apart from path, every argument has the same name as one of vantle_search, so an agent can
  // carry a puzzling call over unchanged and add the file it expected. Keep the names equal when
  // either tool changes. path is optional: without it the tool still explains the tokens and lists
  // the top results, and with it the file is followed through each engine and the merge. The
  // default count is 15 here and 30 there, so a file in place 20 can show up in the search and be
  // absent from this list unless count is raised.
  tools.push_back(tool(
      "vantle_explain_search",
      "How Vantle reads a query and where a file ranks for it. Lists what every token "
      "means (fuzzy text, literal text, extension, folder, in:, depth:, exclusions), the "
      "effective query after the quick or folder filter wraps it, and the top results with "
      "their rank score, score and quality. With path, also where that file lands in each "
      "engine and in the merged list, and why it was dropped when it was: no match, under "
      "the merge's quality gate, or past the result limit; when no engine matches it, the "
      "index report from vantle_explain_path. This is the tool for reproducing 'searching "
      "for X does not find Y' or 'Y ranks below junk', and with allDrives for 'Y is on one "
      "of my drives but searching them all does not find it'. It reads the searchMode, "
      "hideSystemFiles, minQueryLength and maxResultsCount settings but changes nothing.",
      {{"query", stringProperty("the query exactly as the user typed it")},
       {"path", stringProperty("the file the user expected to see")},
       {"quickFilter", stringProperty("the quick filter the user had on")},
       {"folderFilter", stringProperty("the folder filter the user had on")},
       {"folders", arrayProperty()},
       {"suffix", stringProperty()},
       {"dirsOnly", booleanProperty()},
       {"scopes", arrayProperty(kScopeNames)},
       {"allDrives",
        booleanProperty(
            "the user had the External drives filter on: rank against the external drives' saved "
            "indexes only, connected or not, as the window does even while Everything is on. The "
            "notes name each drive searched and mark the disconnected ones. Scopes given with it "
            "are ranked as well")},
       {"count", countProperty("how many top results to list, default 15")},
       {"mode",
        choiceProperty(
            {"fuzzy", "exact"},
            "rank the way this search mode does instead of the searchMode setting, to explain a "
            "result under the mode the user has, or to show what the other mode would find")}},
      {"query"}));
  // Nothing is cached: every call builds the whole list again, so the caller owns what it gets and
  // can change it without affecting a later call.
  return tools;
}

}  // namespace vantle::mcp::catalogue
