// The MCP tools that read and change what Vantle keeps: interface settings, debug logs, the
// settings themselves, scopes, volumes, other Macs, cloud folders, ignore rules, quick and folder
// filters, scripts and keyboard shortcuts.
#include "mcp/tool_catalogue.hpp"

namespace vantle::mcp::catalogue {

// Builds the descriptions and argument schemas of the tools for settings, drives, filters, scripts
// and shortcuts. Each entry goes through tool(), with properties made by the shared helpers, and
// withRefusal closes the text where a call may be refused. callTool checks a schema's "required"
// names and nothing else in it, so the enums, ranges and combinations written here guide the
// agent, while checking what arrives is left to the handlers. Action words stand both in the prose
// and in the enums, so a change to one has to be made in both.
std::vector<ToolDescription> manageTools() {
  // Adjacent string literals are joined with nothing between them, so each piece of a description
  // carries its own space at the break. The texts also hold characters such as ⌘ and ⌥, and
  // nlohmann's dump throws by default on invalid UTF-8, so the source has to stay in UTF-8.
  std::vector<ToolDescription> tools;
  // With no properties passed, the schema is {"type": "object", "properties": {}}. The text names
  // vantle_settings_set as the next step; tool names inside prose are plain strings, so the
  // compiler will not notice when a renamed tool is still mentioned here.
  tools.push_back(
      tool("vantle_ui_settings",
           "Every setting that shows or hides part of Vantle's interface, with its current "
           "value and the label it has in Settings: the Action Bar, Open With and Scripts rows "
           "and the double-tap that hides all three, which actions sit in the bar or the ⋯ menu "
           "or nowhere, the preview panels, the status bar, search hints, the Dock and menu bar "
           "icons, the search bar versus the window. Answer 'where did X go' or 'how do I hide "
           "X' from here, then change it with vantle_settings_set."));
  // A call without action is answered with "vantle_debug_logs needs action" before the handler
  // runs, so it can't act as a toggle. A word outside the enum is not stopped there: {"action":
  // "maybe"} passes, because missingArguments looks only for absent, null or empty values.
  tools.push_back(
      tool("vantle_debug_logs",
           "Turns keeping Vantle's debug and info log messages on disk on or off, or reports "
           "it, so `log show --debug` can read what happened before anyone started streaming. "
           "Use it when reproducing a problem needs logs from earlier. macOS requires root for "
           "this: the call shows an administrator password dialog on the user's screen and "
           "waits, and nothing changes if they cancel. Debug builds already keep debug logs.",
           {{"action", choiceProperty({"on", "off", "status"}, "on, off or status")}}, {"action"}));
  // query has to stay out of "required", since leaving it out asks for the list without narrowing.
  // The text tells the agent to call this before vantle_settings_set because the form of each
  // value is shown here, while the other tool's schema says only that value is a string.
  tools.push_back(
      tool("vantle_settings_schema",
           "Vantle's settings: each one's key, current value, type, allowed values, and the "
           "pane, section, title and subtitle it has in Settings, plus a note for what the row "
           "cannot say. Pass a plain-language query to narrow it, like 'buttons under the "
           "results' or 'open folders in iTerm'. Call this before vantle_settings_set: the "
           "value a set takes is the form shown here. Scopes, volumes, ignore rules, filters, "
           "scripts and shortcuts have their own tools and are not here.",
           {{"query", stringProperty("plain-language filter")}}));
  // key gets no description, as the tool's text already says where keys come from, so the property
  // is just {"type": "string"}. It is not an enum, so an unknown key reaches the handler.
  tools.push_back(tool("vantle_settings_get",
                       "Read one setting by its key. Keys come from vantle_settings_schema.",
                       {{"key", stringProperty()}}, {"key"}));
  // value is a string whatever the setting's type, because one property has to serve booleans,
  // numbers, names and lists: the agent sends "true", not true, and the handler has to parse it.
  // missingArguments counts an empty string as missing, so {"key": "triggerKeys", "value": ""}
  // gets "vantle_settings_set needs value" and a setting can't be cleared that way.
  tools.push_back(tool(
      "vantle_settings_set",
      withRefusal(
          "Change one setting. The value is the form vantle_settings_schema shows: true or "
          "false, a number, one of the allowed names, or a comma separated list. The default "
          "apps (editorApp, terminalApp, shelfApp) take an app's path, its name or its bundle "
          "identifier, and shelfApp also takes stash for Vantle's own Stash. The global hotkey "
          "is enableGlobalHotkey, triggerKeys and showAppKey; the window's key back to the "
          "search field is focusSearchKey and focusSearchModifiers. Applies immediately and "
          "comes back with the new value. "),
      {{"key", stringProperty()}, {"value", stringProperty()}}, {"key", "value"}));
  // The closing "list: open; enable and disable: " runs straight into the refusal sentences, so
  // the agent reads that those two actions are the ones that can be refused. kScopeNames is the
  // array's description, not an enum, so the schema accepts other texts too. A call with no
  // arguments also passes callTool's check and leaves its meaning to the handler.
  tools.push_back(tool(
      "vantle_scopes",
      withRefusal(
          "List the search scopes, with each one's saved index size on disk (saved, "
          "savedBytes; the cloud scope's is the one index of every cloud folder), or enable or "
          "disable them. Disabling one unloads its index and deletes the saved copy, so its "
          "files stop showing up at once; enabling one walks it again. list: open; enable and "
          "disable: "),
      {{"action", choiceProperty({"list", "enable", "disable"})},
       {"scopes", arrayProperty(kScopeNames)}}));
  // The actions use different arguments: interval goes with seconds, icon with symbol,
  // watcher-scope with mode. A flat "required" list can't say that, so nothing is required, and
  // {"action": "interval", "volume": "Backup"} reaches the handler without seconds. The range for
  // seconds is only in the prose, not in the schema: 3600 is 60 × 60, and 2419200 is 4 × 7 × 24 ×
  // 3600.
  tools.push_back(tool(
      "vantle_volumes",
      withRefusal(
          "External and network volumes. list shows each one with whether it is mounted, "
          "enabled and indexed, its entry count, its saved index size on disk (saved, "
          "savedBytes; absent while there is none), whether its changes are followed and how "
          "often it is reindexed. A mounted local drive's changes go into its index as they "
          "happen (following; catching up while it replays what changed since its index was "
          "last saved). A followed network share gets the changes made from this Mac the same "
          "way. Whether changes made on the server or by other computers go in as well is its "
          "watcherScope, set with watcher-scope and a mode (the File events watcher scope "
          "picker under Live Updates in Settings): this-mac (This Mac only: only the changes "
          "made from this Mac; the rest wait for its interval walk; the default on SMB), "
          "all-devices (All devices, SMB only: the whole share is watched with one request "
          "over a connection of Vantle's own, signed in with the password saved in the "
          "Keychain for the account it was mounted with; every change made through SMB by any "
          "computer comes in, while what the server does by itself comes in only for its top "
          "folder; watcherScopeState says connecting, watching, or why it failed) or "
          "everything (Everything: every change in up to 400 folders on SMB and 100 on NFS, "
          "including the server's own, in the top folders and the ones that changed last, "
          "watchedFolders; the default on NFS. On SMB, other computers can't delete a folder "
          "while it is watched). Changing it follows the share again. enable and disable turn "
          "its indexing on or off, as its toggle in Settings does; enabling one with no index "
          "walks it. follow and unfollow turn a drive's live updates on or off; an unfollowed "
          "drive is kept current by its interval walk only. list gives each followed drive's "
          "health over the last 10 minutes: events per minute, per-file latency (milliseconds "
          "the drive took to answer for each file checked), the slowest event (longest a "
          "change took to reach search), busy time (the share of one core's processor time "
          "spent on its changes), eject latency (how long its last eject was held), and a "
          "verdict (healthy, slow, struggling) from the worst of them. A network share is "
          "allowed a longer per-file latency than a disk, since each file checked is a trip to "
          "the server. Per-file latency and slowest event measured only while the drive was "
          "being written to are flagged (perFileLatencyWhileWritten, slowestEventWhileWritten) "
          "and left out of the verdict: macOS holds Vantle's reads back then on purpose. "
          "minutesBehind (how long a change had waited over 30 seconds to reach the index) "
          "counts either way: a drive written to without end that Vantle can't keep up with. "
          "Use it to find the drive slowing things down, then unfollow that one. A drive whose "
          "index may be missing changes only a walk would find (it was unplugged without being "
          "ejected, formatted again, its change history started over, or too much changed "
          "during a walk) is not walked on its own: needsReindex gives why, searching it in "
          "the app offers Reindex or Skip, and its reindex interval still walks it. Interval "
          "walks wait for the drive to go a minute without changes (waitingForQuiet). "
          "skip-reindex clears needsReindex, as Skip does. interval sets how often it is "
          "walked again, which is what finds changes made while the drive was connected to "
          "another computer, in seconds from 3600 (1 hour) to 2419200 (4 weeks). icon sets the "
          "SF Symbol that starts the folder line of each search result on the drive (the "
          "drive's folders are not looked into for icons of their own); none goes back to the "
          "icon of its kind (internal disk, external disk, USB stick, SD card, disk image, "
          "network share). index-hidden and skip-hidden decide whether a network share's "
          "hidden files and folders are indexed (the Hidden files pill on its row in Settings, "
          "hiddenFiles in list). They are skipped by default, and Samba marks every name that "
          "starts with a dot as hidden, so a file under a folder like .config on a share is "
          "only found after index-hidden. Either one walks the share again. Hidden files on "
          "any other drive are always indexed. remove deletes a disconnected volume's saved "
          "index; a connected one can only be disabled. To walk one now, use vantle_reindex "
          "with its path. Whether new volumes are indexed on their own is the "
          "disableAutomaticVolumeIndexing setting. list: open; the rest: "),
      {{"action", choiceProperty({"list", "enable", "disable", "follow", "unfollow", "skip-reindex",
                                  "interval", "icon", "index-hidden", "skip-hidden",
                                  "watcher-scope", "remove"})},
       {"volume", stringProperty("its name or its path under /Volumes")},
       {"seconds", integerProperty("for interval")},
       {"symbol",
        stringProperty(
            "for icon: an SF Symbol name (externaldrive.fill, camera, music.note), or none")},
       {"mode", choiceProperty({"this-mac", "all-devices", "everything"}, "for watcher-scope")}}));
  // mac is a free string because it holds either a name known only at run time or, for add, a
  // pairing link, which no enum could list. It is optional since list and discover need no Mac;
  // for the other six actions its absence is left to the handler. The text says that add can wait
  // up to a minute, so that an agent does not take the silence for a failure.
  tools.push_back(tool(
      "vantle_macs",
      withRefusal(
          "Other Macs whose indexes this Mac searches. Their results show up with the Mac "
          "picked in the drive filter (the filter menu's Macs section in the window and the "
          "search bar, or Scope on the file server page), for a path on that Mac typed as "
          "gray:~/Documents, and in default results (every search with no Mac picked) only for "
          "a Mac set to every-search (Show in default results on its row in Settings, off by "
          "default). Paths from another Mac start with its name: gray:/Users/demo/notes.txt. "
          "To search one from here, use vantle_search with mac. Opening a file from another "
          "Mac downloads it first. Each Mac answers from its own index, and only for its own "
          "disks and the network shares that this Mac hasn't mounted too. That Mac needs File "
          "server turned on in its Vantle Settings. list shows the added Macs (name, whether "
          "they're searched, inEverySearch, whether the last search reached them). discover "
          "finds Macs with File server on, on the tailnet and over Bonjour on the local "
          "network. add takes a name from discover, or a pairing link from Settings > File "
          "server on that Mac. Adding by name asks that Mac: a Mac signed in to the same "
          "Tailscale account allows it at once, any other shows an Allow prompt there and "
          "waits up to a minute for someone to answer it. remove forgets a Mac, enable and "
          "disable keep it but stop or start searching it. every-search shows its results in "
          "default results, filter-only goes back to showing them only with it picked in the "
          "drive filter. list and discover: open; the rest: "),
      {{"action", choiceProperty({"list", "discover", "add", "remove", "enable", "disable",
                                  "every-search", "filter-only"})},
       {"mac",
        stringProperty(
            "the Mac's name as list or discover gives it, or, for add, a pairing link (a web "
            "link whose path holds /pair/)")}}));
  // A refresh without location covers the online-only folders of every cloud folder, so an absent
  // location is a valid request, and making it required would take that away. A name, an account
  // and a path share the one string, so telling them apart is the handler's part.
  tools.push_back(tool(
      "vantle_cloud",
      withRefusal(
          "Cloud storage folders: iCloud Drive and anything macOS keeps in "
          "~/Library/CloudStorage (Dropbox, Google Drive, OneDrive, Box…). Together they are "
          "the cloud scope, which is separate from library. list shows each with whether it is "
          "indexed and how many entries it holds. enable and disable turn one on or off, as "
          "its toggle in Settings > Drives does; a disabled one is left out of the index and "
          "of live updates. refresh lists its online-only folders again now, or every one's "
          "with no location: names only, file contents are never downloaded, but it goes over "
          "the network and can take minutes on a large account. Previewing a file in Vantle is "
          "what downloads it, searching never does. list: open; the rest: "),
      {{"action", choiceProperty({"list", "enable", "disable", "refresh"})},
       {"location",
        stringProperty(
            "the folder's name (such as Dropbox), its account (such as jane@example.com) or its "
            "path")}}));
  // action is the one required name, because the rest belong to some actions only: lines to add
  // and remove, paths to exclude and include. Two absences carry meaning: without reindex, add and
  // remove do reindex, and without option the user is asked when include has more than one way.
  // include takes one path, but the schema can't tie the length of paths to the action, so
  // {"action": "include", "paths": ["/a", "/b"]} passes callTool's check.
  tools.push_back(tool(
      "vantle_ignore",
      withRefusal(
          "What the index leaves out. show lists the rule lines in every ignore list, or in "
          "target. add and remove change lines in one list, then reindex what it covers unless "
          "reindex is false: ignore files take gitignore patterns relative to their root, "
          "blocklist-prefix takes absolute path prefixes, and blocklist-contains takes text "
          "matched anywhere in a path, where a line starting with ! is an exception. exclude "
          "keeps exactly the given paths out with the narrowest rule and drops them from the "
          "index now, no reindex. include brings an excluded path back with one of the ways "
          "vantle_explain_path lists, by option; without option and with more than one way, "
          "the user is asked which, since removing a blocklist rule can let in thousands of "
          "files. Settings > Excluded Paths shows the same lists. show: open; the rest: "),
      {{"action", choiceProperty({"show", "add", "remove", "exclude", "include"})},
       {"target",
        stringProperty(
            "home (~/.fsignore, for the home, library and cloud scopes), blocklist-prefix, "
            "blocklist-contains, applications, system, root (each rooted scope's own ignore "
            "file), or a connected volume's path")},
       {"lines", arrayProperty("rule lines for add and remove")},
       {"paths", arrayProperty("for exclude, or one path for include")},
       {"option", integerProperty("for include: which way, from vantle_explain_path")},
       {"reindex", booleanProperty("add and remove reindex by default")}},
      {"action"}));
  // Leaving kind out asks for both lists, so it is optional here, while writing and deleting a
  // filter require it. The single braces around the choices matter: {"quick", "folder"} makes a
  // vector of two strings, while one more pair would hand both pointers to a single string as its
  // begin and end, which compiles but is undefined behavior.
  tools.push_back(
      tool("vantle_filter_list",
           "Saved quick filters (narrow by kind: extensions, files or folders, words, and "
           "optionally folders) and folder filters (narrow by location), with their ⌥ keys, "
           "which one is active and which one is on by default. A quick filter's runsAs is what "
           "it adds around the typed query.",
           {{"kind", choiceProperty({"quick", "folder"}, "omit for both")}}));
  // name is the filter's name after the call and rename the one it has now: name "Photos" with
  // rename "Pictures" turns Pictures into Photos. A field left out keeps its value, so absent and
  // false differ: onByDefault false clears the default, leaving it out does not. maxDepth uses
  // integerProperty because countProperty's minimum of 1 would rule out -1. hue needs
  // numberProperty, as a whole number could only be 0 or 1. autoOff is a string so that "90s",
  // "off" and "default" fit one field.
  tools.push_back(tool(
      "vantle_filter_write",
      withRefusal(
          "Create a quick or folder filter, or change the one with that name (rename to rename "
          "it). Fields left out keep their current values; an empty string clears a text field "
          "and maxDepth -1 clears the depth. A quick filter needs at least one of extensions, "
          "exclude, match, folders, prepend, append or rawQuery; rawQuery replaces the "
          "structured fields with a whole query in Vantle's query syntax. A folder filter "
          "takes only folders, maxDepth, key, icon, hue, autoOff and onByDefault, and the "
          "folders must exist. key is the letter pressed with ⌥ in the search window; a key "
          "taken by another filter of the same kind moves here. autoOff gives the filter its "
          "own time before it turns off, over the filterAutoOff and filterAutoOffAfter "
          "settings (vantle_settings). onByDefault turns the filter on when Vantle starts, and "
          "the quick and folder filters go back to it when they auto-disable. "),
      {{"kind", choiceProperty({"quick", "folder"})},
       {"name", stringProperty()},
       {"rename", stringProperty("the filter's current name, to rename it")},
       {"folders", arrayProperty()},
       {"extensions", stringProperty("quick: e.g. '.png .jpg .heic'")},
       {"exclude", stringProperty("quick: words or extensions to leave out, space separated")},
       {"match", choiceProperty({"both", "files", "folders"}, "quick")},
       {"prepend", stringProperty("quick: text put before the typed query")},
       {"append", stringProperty("quick: text put after the typed query")},
       {"rawQuery", stringProperty("quick: a whole query instead of the fields above")},
       {"maxDepth", integerProperty("how deep below each folder, -1 for no limit")},
       {"key", stringProperty("one letter or digit, or none")},
       {"icon", stringProperty("an SF Symbol name")},
       {"hue", numberProperty("0 to 1 around the colour wheel")},
       {"autoOff",
        stringProperty(
            "how long Vantle spends in the background with the search bar closed before this "
            "filter turns off: a duration from 10s to 24h like 90s, 10m or 1h 30m; off keeps it "
            "on; default drops the filter's own time so it follows the setting again")},
       {"onByDefault",
        booleanProperty(
            "true turns this filter on when Vantle starts, and again whenever filters "
            "auto-disable. Only one quick or folder filter is on by default: setting it on one "
            "turns it off on the other; false clears it. Turning it on also turns the filter on "
            "now. With auto-disable off it comes on only when Vantle starts")}},
      {"kind", "name"}));
  // With only a name the answer is "vantle_filter_delete needs kind", so the handler need not
  // guess between a quick and a folder filter. There is no confirm argument, so the warning about
  // built-in filters has to be in the text.
  tools.push_back(
      tool("vantle_filter_delete",
           withRefusal(
               "Delete a saved quick or folder filter by name. Built-in filters deleted here are "
               "gone until recreated. "),
           {{"kind", choiceProperty({"quick", "folder"})}, {"name", stringProperty()}},
           {"kind", "name"}));
  // This only reads, so it carries no refusal text. The code is not among what it lists;
  // vantle_script_show gives that for one script.
  tools.push_back(
      tool("vantle_script_list",
           "The scripts Vantle runs on selected files, from the Scripts row or with ⌘⌃ and a "
           "key in the search window: each one's runner, key, description, and when it shows up "
           "(extensions, file counts, files or folders only)."));
  // An agent that wants to edit a script needs this first, because vantle_script_write takes the
  // whole body in code and has no argument for changing a part.
  tools.push_back(tool("vantle_script_show", "One script with its full code.",
                       {{"name", stringProperty()}}, {"name"}));
  // Two switches matter here, as in AgentSwitches: the lead explains the one for scripts, and
  // withRefusal adds the one for agent changes, so the script sentences have to stay in the lead.
  // Only name is required, since options left out keep their values; the zsh default is for a new
  // script alone. extensions takes no dots, unlike the quick filters' '.png .jpg'. minFiles and
  // maxFiles use 0 for no limit, which countProperty would forbid.
  tools.push_back(tool(
      "vantle_script_write",
      withRefusal(
          "Create a script, or change one. The selected files' paths arrive as arguments ($1, "
          "$2 and \"$@\" in a shell, sys.argv in Python, process.argv from index 2 in node, "
          "argv in osascript's on run). Vantle writes the shebang for the runner and the "
          "header comments for the options; code is everything after them. Vantle also sets "
          "VANTLE_SEVEN_ZIP, VANTLE_DUST, VANTLE_TREE and VANTLE_TREEDIFF to bundled tools, "
          "and runs the script with the user's login shell environment. A simple script is one "
          "line of zsh; a complex one restricts itself with extensions, minFiles, maxFiles, "
          "filesOnly or dirsOnly, and confirm asks before a destructive run. Without key, "
          "Vantle picks one. Options left out keep their current values. An existing script's "
          "code is only replaced with replace. It does NOT run the script. A script is "
          "arbitrary code that runs on the user's files, so it is refused until the user "
          "allows scripts in Vantle Settings, MCP, separately from agent changes. Prefer a "
          "filter or a setting when one can do the job. "),
      {{"name",
        stringProperty("the file name without its extension; also its title in the picker")},
       {"runner", choiceProperty({"zsh", "sh", "fish", "python3", "ruby", "perl", "swift",
                                  "osascript", "node"},
                                 "default zsh for a new script")},
       {"code", stringProperty("the body, without the shebang")},
       {"description", stringProperty("shown in the picker")},
       {"key", stringProperty("one letter or digit for ⌘⌃, or none")},
       {"extensions", stringProperty("only for these, space separated, no dots, or none")},
       {"minFiles", integerProperty("0 for no minimum")},
       {"maxFiles", integerProperty("0 for no maximum")},
       {"filesOnly", booleanProperty("hide when folders are selected")},
       {"dirsOnly", booleanProperty("hide when files are selected")},
       {"confirm", booleanProperty("ask before running")},
       {"sequential", booleanProperty("run once per file instead of once with all of them")},
       {"showOutput", booleanProperty("show the output when it finishes")},
       {"replace", booleanProperty("overwrite an existing script's code")}},
      {"name"}));
  // Giving up a key is written "none" because key is required and an empty string counts as
  // missing: {"name": "resize", "key": ""} is answered with "vantle_script_key needs key". The
  // text says that the scripts switch is not needed, so an agent refused by vantle_script_write
  // knows it can still try this.
  tools.push_back(tool(
      "vantle_script_key",
      withRefusal(
          "Set the key that runs a script with ⌘⌃ in the search window, or none to let Vantle "
          "pick one. Changes only that line, so it does not need scripts allowed. Says so when "
          "another script has the same key. "),
      {{"name", stringProperty()}, {"key", stringProperty("one letter or digit, or none")}},
      {"name", "key"}));
  // There is no confirm argument, so the text itself has to warn that the file does not go to the
  // Trash. callTool turns down an absent or empty name before the handler runs.
  tools.push_back(tool("vantle_script_delete",
                       withRefusal("Delete a script file. It is not moved to the Trash. "),
                       {{"name", stringProperty()}}, {"name"}));
  // list needs neither name nor shortcut, so nothing is required, and a set without them is left
  // to the handler. shortcut has no description because the lead gives its forms: a combination
  // such as cmd+shift+e, or the words none and default. The note on open and pasteToFrontmost
  // keeps an agent from reporting their shared shortcut as a clash.
  tools.push_back(tool(
      "vantle_shortcuts",
      withRefusal(
          "The search window's keyboard shortcuts: one per action (open, show in Finder, copy "
          "paths, trash and so on), the sort orders and the stash. list shows each one's "
          "current and default shortcut, plus the other keys Vantle listens for (the global "
          "hotkey, ⌘⌃ script keys, ⌥ filter keys), so a clash is visible. open and "
          "pasteToFrontmost share cmd+shift+return on purpose: it does whichever of the two "
          "return doesn't in the frontmost app (open in a terminal, paste elsewhere), so that "
          "pair is no clash. set takes a shortcut like cmd+shift+e, ctrl+0 or opt+return, with "
          "at least one of cmd, ctrl or opt, or none to clear it, or default; one already used "
          "by another action is refused. These work only inside the window; the global hotkey "
          "that summons Vantle is a setting (enableGlobalHotkey, triggerKeys, showAppKey), and "
          "so is the key that moves the keyboard back to the search field (focusSearchKey, "
          "focusSearchModifiers). list: open; set and reset: "),
      {{"action", choiceProperty({"list", "set", "reset"})},
       {"name", stringProperty("the action id from list, e.g. showInFinder or sortByName")},
       {"shortcut", stringProperty()}}));
  // The vector is built anew on each call, so toolCatalogue can move the entries out of it. The
  // order of the push_back calls above is the order in the list.
  return tools;
}

}  // namespace vantle::mcp::catalogue
