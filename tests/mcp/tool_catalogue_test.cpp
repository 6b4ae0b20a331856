// The MCP tool catalogue: the schema shape every tool must keep, the order tools/list shows, and
// the exact texts where a slip in copying would change what an agent reads.
#include "mcp/tool_catalogue.hpp"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vantle::mcp {
namespace tool_catalogue_test {
namespace {

using nlohmann::json;

// The ending of every description of a tool that can change something, written out here rather
// than taken from the catalogue so that a slip in either shows.
constexpr std::string_view kRefusalSentence =
    "Refused until the user allows agent changes in Vantle Settings, MCP (vantle_start_server "
    "asks them). Vantle's own words come back verbatim when it refuses.";

// Linear search by exact name, giving null for a name the catalogue does not have, so callers
// assert on the result before using it. The pointer is to the element itself, not a copy: it stays
// usable only while the storage behind toolCatalogue() lives and is not rebuilt.
const ToolDescription* catalogueEntry(std::string_view name) {
  for (const auto& tool : toolCatalogue()) {
    if (tool.name == name) return &tool;
  }
  return nullptr;
}

// One tool as a single document, so that a check can name any part of it with a JSON pointer.
json toolDocument(const ToolDescription& tool) {
  // Each inner brace pair starts with a string, so the JSON library builds an object rather than
  // an array of pairs. These three keys are the roots of the pointers used further down:
  // "/description" reaches the text and "/schema/required" goes into inputSchema.
  return {{"name", tool.name}, {"description", tool.description}, {"schema", tool.inputSchema}};
}

// The length test has to come first. With a text of 3 characters and an ending of 4, the unsigned
// subtraction would wrap to a huge position and substr would throw instead of the answer being
// false.
bool endsWith(std::string_view text, std::string_view ending) {
  return text.size() >= ending.size() && text.substr(text.size() - ending.size()) == ending;
}

// A text an agent reads: not empty, no line breaks (every text is one paragraph), no stray
// spaces left where pieces were joined.
void expectCleanText(const std::string& text) {
  // Fatal because front() and back() below are undefined on an empty string. The assertion returns
  // from this helper only; the calling test goes on with its next check.
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.find('\n'), std::string::npos) << text;
  // Catches a piece ending in a space joined to one that starts with a space. It looks at the
  // whole text, so a deliberate double space fails as well.
  EXPECT_EQ(text.find("  "), std::string::npos) << text;
  EXPECT_NE(text.front(), ' ') << text;
  EXPECT_NE(text.back(), ' ') << text;
}

// Compares the whole list at once, so adding, removing, renaming or moving a tool fails here until
// the expected list is changed to match. A swap of two neighbours is enough, since vector equality
// depends on position.
TEST(ToolCatalogue, ListsTheToolsInTheirOrder) {
  const std::vector<std::string> expected = {
      "vantle_start_server",    "vantle_stop_server",   "vantle_status",
      "vantle_search",          "vantle_index_status",  "vantle_reindex",
      "vantle_index_paths",     "vantle_recents",       "vantle_open",
      "vantle_everything",      "vantle_explain_path",  "vantle_live_changes",
      "vantle_explain_search",  "vantle_ui_settings",   "vantle_debug_logs",
      "vantle_settings_schema", "vantle_settings_get",  "vantle_settings_set",
      "vantle_scopes",          "vantle_volumes",       "vantle_macs",
      "vantle_cloud",           "vantle_ignore",        "vantle_filter_list",
      "vantle_filter_write",    "vantle_filter_delete", "vantle_script_list",
      "vantle_script_show",     "vantle_script_write",  "vantle_script_key",
      "vantle_script_delete",   "vantle_shortcuts"};
  std::vector<std::string> names;
  for (const auto& tool : toolCatalogue()) names.push_back(tool.name);
  EXPECT_EQ(names, expected);
}

// Walks every tool and then every property of it. Checks that later lines rely on are ASSERT,
// which ends the whole test and leaves the remaining tools unchecked; the others are EXPECT, so
// one run can report several slips.
TEST(ToolCatalogue, EveryToolKeepsTheSchemaShape) {
  const std::set<std::string> allowedTypes = {"string", "integer", "number", "boolean", "array"};
  // A closed list: a property that uses another schema keyword, such as "maximum" or "default",
  // fails until the keyword is added here. "description", "enum" and "minimum" may be left out;
  // "type" is demanded below, and "items" depends on it.
  const std::set<std::string> allowedKeys = {"type", "description", "enum", "minimum", "items"};
  std::set<std::string> names;
  for (const auto& tool : toolCatalogue()) {
    // Adds the tool's name to each failure reported in this pass of the loop, including those
    // raised inside expectCleanText, which does not know which tool it was given.
    SCOPED_TRACE(tool.name);
    EXPECT_TRUE(tool.name.starts_with("vantle_"));
    // insert reports false in its second member when the name is already in the set, so the
    // failure lands on the later of two tools with the same name.
    EXPECT_TRUE(names.insert(tool.name).second) << "named twice";
    expectCleanText(tool.description);
    // Texts go out as JSON, which refuses bytes that are not UTF-8.
    EXPECT_NO_THROW((void)toolDocument(tool).dump());

    const json& schema = tool.inputSchema;
    // Has to hold before value() is called below, because value() throws on anything but an
    // object.
    ASSERT_TRUE(schema.is_object());
    EXPECT_EQ(schema.value("type", ""), "object");
    // Needed before the indexing that follows: operator[] on a const JSON object must not be given
    // a key that is absent. A tool without arguments still has to carry "properties", as an empty
    // object, and the property loop then runs zero times.
    ASSERT_TRUE(schema.contains("properties"));
    ASSERT_TRUE(schema["properties"].is_object());
    // Only these three keywords may stand at the top of a schema. One such as
    // "additionalProperties" would fail here, with the key printed.
    for (const auto& [key, value] : schema.items()) {
      EXPECT_TRUE(key == "type" || key == "properties" || key == "required") << key;
    }

    for (const auto& [name, property] : schema["properties"].items()) {
      SCOPED_TRACE(name);
      ASSERT_TRUE(property.is_object());
      for (const auto& [key, value] : property.items()) {
        EXPECT_TRUE(allowedKeys.contains(key)) << key;
      }
      // The two halves run in order, so the lookup happens only once the key is known to exist.
      // Without the string test, the conversion on the next line would throw and end the test
      // without a clear message.
      ASSERT_TRUE(property.contains("type") && property["type"].is_string());
      const std::string type = property["type"];
      EXPECT_TRUE(allowedTypes.contains(type)) << type;
      // A description is optional, for instance on vantle_reindex's rebuild, which is a bare
      // boolean. When there is one, it must meet the same rules as a tool's own text.
      if (property.contains("description")) {
        ASSERT_TRUE(property["description"].is_string());
        expectCleanText(property["description"]);
      }
      if (type == "array") {
        // A missing "items" falls back to JSON null, which differs from the expected object, so an
        // array without an element type fails here. Arrays of anything but strings fail too, as
        // does any extra keyword inside "items".
        EXPECT_EQ(property.value("items", json()), json({{"type", "string"}}));
      } else {
        EXPECT_FALSE(property.contains("items"));
      }
      if (property.contains("enum")) {
        // Enumerations are allowed on strings only; the loop below also wants every value to be a
        // string, not empty and not repeated.
        EXPECT_EQ(type, "string");
        const json& values = property["enum"];
        ASSERT_TRUE(values.is_array());
        EXPECT_FALSE(values.empty());
        std::set<std::string> seen;
        for (const auto& value : values) {
          ASSERT_TRUE(value.is_string());
          EXPECT_FALSE(value.get<std::string>().empty());
          EXPECT_TRUE(seen.insert(value.get<std::string>()).second) << value;
        }
      }
      if (property.contains("minimum")) {
        // A lower bound may appear only on an integer, and 1 is the only bound accepted. An
        // integer that can be 0 or -1 therefore carries no "minimum" at all rather than a lower
        // one. Leaving it off by mistake is not noticed here, but the spot checks pin some of
        // these cases.
        EXPECT_EQ(type, "integer");
        EXPECT_EQ(property["minimum"], 1);
      }
    }

    if (schema.contains("required")) {
      // Each required name must be declared under "properties" and appear once. For vantle_search,
      // "query" passes because the schema also describes a property called query; a misspelt name
      // would ask for an argument that the schema does not describe.
      const json& required = schema["required"];
      ASSERT_TRUE(required.is_array());
      EXPECT_FALSE(required.empty()) << "an empty required list is left out";
      std::set<std::string> seen;
      for (const auto& name : required) {
        ASSERT_TRUE(name.is_string());
        EXPECT_TRUE(schema["properties"].contains(name.get<std::string>())) << name;
        EXPECT_TRUE(seen.insert(name.get<std::string>()).second) << name;
      }
    }
  }
}

// An argument name that several tools share (count, dirsOnly, scopes, mode...) has the same type
// and the same lower bound in each, so an agent can carry what it learnt from one to another.
TEST(ToolCatalogue, SharedArgumentNamesAgreeOnTheirType) {
  // The first tool to use an argument name sets its kind, and each later one is compared with that
  // first one. Equality carries over, so this is enough to make all of them agree without
  // comparing every pair.
  std::map<std::string, std::pair<std::string, json>> firstSeen;  // name -> (tool, kind)
  for (const auto& tool : toolCatalogue()) {
    for (const auto& [name, property] : tool.inputSchema.at("properties").items()) {
      // A missing "minimum" is stored as null, so an integer with a bound of 1 and an integer
      // without a bound count as different. Enum values and descriptions are left out of the kind
      // on purpose of the comparison: tools may share a name such as action and still offer
      // different choices.
      const json kind = {{"type", property.value("type", "")},
                         {"minimum", property.value("minimum", json())}};
      // emplace leaves an existing entry alone and returns it with isFirst false. That keeps the
      // first tool's name available for the message, which names both sides of a disagreement.
      auto [seen, isFirst] = firstSeen.emplace(name, std::make_pair(tool.name, kind));
      if (!isFirst) {
        EXPECT_EQ(kind, seen->second.second)
            << name << " in " << tool.name << " and in " << seen->second.first;
      }
    }
  }
  // Guards the check itself: the shared names are really there.
  for (const char* name : {"count", "dirsOnly", "scopes", "folders", "paths", "mode", "key"}) {
    // If the catalogue or its properties came back empty, the loop above would compare nothing and
    // pass; these lookups make that case fail.
    EXPECT_TRUE(firstSeen.contains(name)) << name;
  }
}

// The tools that can change something end with the refusal sentence, after what the agent may
// do without asking; the read-only ones do not mention it.
TEST(ToolCatalogue, RefusalSentenceEndsExactlyTheToolsThatChangeThings) {
  struct Case {
    std::string_view tool;
    std::string_view lead;  // what comes right before the sentence
  };
  // A tool that starts or stops changing things must be added here or taken out, since the second
  // loop treats every tool not listed as read-only. Each lead ends with the space that separates
  // it from the sentence, and several leads name the actions that stay open, as in "list: open;
  // the rest: ".
  const std::vector<Case> refusing = {
      {"vantle_reindex", "through vantle_ignore already reindexes what it covers. "},
      {"vantle_index_paths", "vantle_explain_path says why. add and remove: "},
      {"vantle_open", "that is the search window's script actions. "},
      {"vantle_everything", "leaves the switch as it was. status: open; on, off and delete: "},
      {"vantle_live_changes", "hidden lists what the pane hides. hide and unhide: "},
      {"vantle_settings_set", "Applies immediately and comes back with the new value. "},
      {"vantle_scopes", "enabling one walks it again. list: open; enable and disable: "},
      {"vantle_volumes", "is the disableAutomaticVolumeIndexing setting. list: open; the rest: "},
      {"vantle_macs",
       "filter-only goes back to showing them only with it picked in the drive "
       "filter. list and discover: open; the rest: "},
      {"vantle_cloud", "searching never does. list: open; the rest: "},
      {"vantle_ignore", "Settings > Excluded Paths shows the same lists. show: open; the rest: "},
      {"vantle_filter_write",
       "the quick and folder filters go back to it when they auto-disable. "},
      {"vantle_filter_delete", "Built-in filters deleted here are gone until recreated. "},
      {"vantle_script_write", "Prefer a filter or a setting when one can do the job. "},
      {"vantle_script_key", "Says so when another script has the same key. "},
      {"vantle_script_delete", "Delete a script file. It is not moved to the Trash. "},
      {"vantle_shortcuts", "(focusSearchKey, focusSearchModifiers). list: open; set and reset: "},
  };
  // Holds views, not copies, which is fine because they point at string literals that last for the
  // whole program.
  std::set<std::string_view> refusingNames;
  for (const auto& [name, lead] : refusing) {
    SCOPED_TRACE(name);
    refusingNames.insert(name);
    const ToolDescription* tool = catalogueEntry(name);
    ASSERT_NE(tool, nullptr);
    // Lead and sentence are joined and matched as one ending, so nothing can slip in between them
    // or follow them. For vantle_cloud the text must finish with "list: open; the rest: Refused
    // until the user allows..." through to "when it refuses."
    std::string ending(lead);
    ending += kRefusalSentence;
    EXPECT_TRUE(endsWith(tool->description, ending)) << tool->description;
  }
  for (const auto& tool : toolCatalogue()) {
    if (refusingNames.contains(tool.name)) continue;
    // Looks for the opening words only, so a reworded or cut sentence is caught too. The search is
    // case-sensitive, and it has to be: vantle_start_server's text contains "is refused until they
    // allow it" in lower case and must pass.
    EXPECT_EQ(tool.description.find("Refused until"), std::string::npos) << tool.name;
  }
}

// Exact values at chosen places: `expected` empty means the member must be absent.
struct SpotCheck {
  // Must be a name found in the catalogue, also for a row that expects absence; an unknown one
  // fails before the pointer is tried.
  std::string_view tool;
  // A JSON pointer into the result of toolDocument, so it starts with a slash and one of that
  // document's keys. Numbers and names further along step into arrays and objects.
  std::string_view pointer;
  std::optional<json> expected;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the same namespace as
// SpotCheck. It makes a row print as, for example, "vantle_search/schema/required" instead of as
// the raw bytes of the struct.
void PrintTo(const SpotCheck& check, std::ostream* out) { *out << check.tool << check.pointer; }

// Holds no state; it exists to give the parameterised test its row type, and each row runs as a
// separate test with a fresh fixture.
class ToolCatalogueSpot : public ::testing::TestWithParam<SpotCheck> {};

TEST_P(ToolCatalogueSpot, HasTheExactValue) {
  const SpotCheck& check = GetParam();
  const ToolDescription* tool = catalogueEntry(check.tool);
  ASSERT_NE(tool, nullptr);
  const json document = toolDocument(*tool);
  const json::json_pointer pointer{std::string(check.pointer)};
  // The absent case ends here, because reading the expected value below would be undefined on an
  // empty optional. For vantle_reindex and "/schema/required" the test passes as long as the
  // pointer leads to nothing.
  if (!check.expected) {
    EXPECT_FALSE(document.contains(pointer)) << document.dump();
    return;
  }
  ASSERT_TRUE(document.contains(pointer)) << document.dump();
  // Compares the whole value. Arrays must match in order, while the order of keys in an object
  // does not matter. An extra member fails: giving rebuild a description would break its row,
  // which expects {"type": "boolean"} and nothing else.
  EXPECT_EQ(document.at(pointer), *check.expected);
}

// Braces decide the JSON kind. A flat list such as {"action", "paths"} is an array of two strings,
// while a list made up of pairs that each start with a string, such as {{"type", "boolean"}},
// becomes an object. Take care with the nesting when adding a row, since one pair of braces more
// or less changes the expected value.
const SpotCheck kSpotChecks[] = {
    // The gate tools, which take no arguments.
    {"vantle_start_server", "/description",
     "Ask the user to allow changes through MCP, launching Vantle if it is not running. Vantle "
     "puts an alert on screen and this waits for the answer, so call it once, in response to "
     "something the user asked for, and tell them to expect it. Every tool that changes "
     "something is refused until they allow it; reading works either way, and the choice "
     "sticks across launches until it is stopped. It does not allow scripts: that switch is "
     "only in Settings."},
    {"vantle_stop_server", "/description",
     "Stop allowing changes through MCP. Reading stays available."},
    {"vantle_status", "/schema", json({{"type", "object"}, {"properties", json::object()}})},
    {"vantle_index_status", "/schema/required", std::nullopt},
    {"vantle_script_list", "/schema/properties", json::object()},

    // Texts assembled from pieces.
    {"vantle_search", "/schema/properties/scopes/description",
     "only these scopes: home, library, cloud, applications, system, root, or a drive by name or "
     "/Volumes path. A drive is searched through its saved index, connected or not, even with "
     "everything"},
    {"vantle_index_paths", "/schema/properties/scopes/description",
     "only these scopes' indexes: home, library, cloud, applications, system, root. Without it, "
     "add picks the scope from the path, and remove and has look in every index"},
    {"vantle_reindex", "/schema/properties/scopes/description",
     "home, library, cloud, applications, system, root, or a volume path like /Volumes/Backup"},
    {"vantle_scopes", "/schema/properties/scopes/description",
     "home, library, cloud, applications, system, root"},

    // Enumerations, in their order.
    {"vantle_open", "/schema/properties/how/enum",
     json({"open", "reveal", "terminal", "editor", "shelve"})},
    {"vantle_volumes", "/schema/properties/action/enum",
     json({"list", "enable", "disable", "follow", "unfollow", "skip-reindex", "interval", "icon",
           "index-hidden", "skip-hidden", "watcher-scope", "remove"})},
    {"vantle_volumes", "/schema/properties/mode/enum",
     json({"this-mac", "all-devices", "everything"})},
    {"vantle_macs", "/schema/properties/action/enum",
     json({"list", "discover", "add", "remove", "enable", "disable", "every-search",
           "filter-only"})},
    {"vantle_script_write", "/schema/properties/runner/enum",
     json({"zsh", "sh", "fish", "python3", "ruby", "perl", "swift", "osascript", "node"})},
    {"vantle_live_changes", "/schema/properties/action",
     json({{"type", "string"},
           {"enum", {"list", "hide", "unhide", "hidden"}},
           {"description", "list (default), hide, unhide, or hidden"}})},

    // Required lists, in their order, and their absence.
    {"vantle_search", "/schema/required", json({"query"})},
    {"vantle_index_paths", "/schema/required", json({"action", "paths"})},
    {"vantle_open", "/schema/required", json({"paths"})},
    {"vantle_debug_logs", "/schema/required", json({"action"})},
    {"vantle_settings_set", "/schema/required", json({"key", "value"})},
    {"vantle_ignore", "/schema/required", json({"action"})},
    {"vantle_filter_write", "/schema/required", json({"kind", "name"})},
    {"vantle_script_key", "/schema/required", json({"name", "key"})},
    {"vantle_reindex", "/schema/required", std::nullopt},
    {"vantle_shortcuts", "/schema/required", std::nullopt},

    // Counts start at 1; the other integers take 0 or -1 as meaningful values.
    {"vantle_search", "/schema/properties/count",
     json({{"type", "integer"}, {"minimum", 1}, {"description", "how many results, default 30"}})},
    {"vantle_live_changes", "/schema/properties/count/minimum", 1},
    {"vantle_filter_write", "/schema/properties/maxDepth/minimum", std::nullopt},
    {"vantle_script_write", "/schema/properties/minFiles/minimum", std::nullopt},
    {"vantle_volumes", "/schema/properties/seconds/minimum", std::nullopt},

    // Types other than text, and descriptions that are left out.
    {"vantle_filter_write", "/schema/properties/hue/type", "number"},
    {"vantle_live_changes", "/schema/properties/since/type", "number"},
    {"vantle_reindex", "/schema/properties/rebuild", json({{"type", "boolean"}})},
    {"vantle_explain_search", "/schema/properties/folders",
     json({{"type", "array"}, {"items", {{"type", "string"}}}})},
    {"vantle_index_paths", "/schema/properties/action/description", std::nullopt},

    // Texts with characters beyond ASCII, quotes or backticks.
    {"vantle_filter_list", "/description",
     "Saved quick filters (narrow by kind: extensions, files or folders, words, and optionally "
     "folders) and folder filters (narrow by location), with their ⌥ keys, which one is active "
     "and which one is on by default. A quick filter's runsAs is what it adds around the typed "
     "query."},
    {"vantle_script_list", "/description",
     "The scripts Vantle runs on selected files, from the Scripts row or with ⌘⌃ and a key in "
     "the search window: each one's runner, key, description, and when it shows up (extensions, "
     "file counts, files or folders only)."},
    {"vantle_debug_logs", "/description",
     "Turns keeping Vantle's debug and info log messages on disk on or off, or reports it, so "
     "`log show --debug` can read what happened before anyone started streaming. Use it when "
     "reproducing a problem needs logs from earlier. macOS requires root for this: the call "
     "shows an administrator password dialog on the user's screen and waits, and nothing "
     "changes if they cancel. Debug builds already keep debug logs."},
    {"vantle_script_key", "/schema/properties/key/description", "one letter or digit, or none"},
    {"vantle_script_write", "/schema/properties/key/description",
     "one letter or digit for ⌘⌃, or none"},
    {"vantle_filter_write", "/schema/properties/extensions/description",
     "quick: e.g. '.png .jpg .heic'"},

    // Long property texts given in full.
    {"vantle_explain_search", "/schema/properties/allDrives/description",
     "the user had the External drives filter on: rank against the external drives' saved "
     "indexes only, connected or not, as the window does even while Everything is on. The notes "
     "name each drive searched and mark the disconnected ones. Scopes given with it are ranked "
     "as well"},
    {"vantle_filter_write", "/schema/properties/onByDefault/description",
     "true turns this filter on when Vantle starts, and again whenever filters auto-disable. "
     "Only one quick or folder filter is on by default: setting it on one turns it off on the "
     "other; false clears it. Turning it on also turns the filter on now. With auto-disable off "
     "it comes on only when Vantle starts"},
    {"vantle_ignore", "/schema/properties/target/description",
     "home (~/.fsignore, for the home, library and cloud scopes), blocklist-prefix, "
     "blocklist-contains, applications, system, root (each rooted scope's own ignore file), or "
     "a connected volume's path"},
};

// Turns each row into its own test, so one mismatch does not hide the rest. The default names
// number the rows from 0, which means that a row put in the middle shifts the number of every row
// after it.
INSTANTIATE_TEST_SUITE_P(Catalogue, ToolCatalogueSpot, ::testing::ValuesIn(kSpotChecks));

// Pieces of the longest texts where copying goes wrong most easily: quotes and backslashes kept,
// characters beyond ASCII intact, and the first and last words in place.
TEST(ToolCatalogue, LongTextsKeepTheirTrickyPieces) {
  struct Case {
    std::string_view tool;
    std::string_view pointer;
    std::string_view piece;
  };
  // These are C++ literals, so the text being searched for has fewer backslashes than the source:
  // \\# stands for one backslash and a hash, and \" for a plain quote. Several rows may look into
  // the same text, each for a different piece.
  const std::vector<Case> cases = {
      {"vantle_search", "/schema/properties/query/description",
       "the query as typed, operators included (.pdf, in:~/Documents, !foo, 'exact, ^start, "
       "end$). "},
      {"vantle_search", "/schema/properties/query/description",
       "A quoted phrase in brackets is matched as written: [\"all rights reserved\"]."},
      {"vantle_search", "/schema/properties/query/description",
       "quotes keep a space (#\"client work\")."},
      {"vantle_search", "/schema/properties/query/description",
       "and \\# or \\@ is the plain character."},
      {"vantle_search", "/schema/properties/query/description",
       "or the minute ran out; readAll reads them. \\[ is a literal bracket in a name."},
      {"vantle_search", "/schema/properties/mac/description",
       "scopes, folders and drives are this Mac's and don't."},
      {"vantle_script_write", "/description",
       "The selected files' paths arrive as arguments ($1, $2 and \"$@\" in a shell, sys.argv "
       "in Python, process.argv from index 2 in node, argv in osascript's on run)."},
      {"vantle_cloud", "/description", "(Dropbox, Google Drive, OneDrive, Box…)."},
      {"vantle_ui_settings", "/description", "which actions sit in the bar or the ⋯ menu"},
      {"vantle_shortcuts", "/description",
       "plus the other keys Vantle listens for (the global hotkey, ⌘⌃ script keys, ⌥ filter "
       "keys), so a clash is visible."},
      {"vantle_volumes", "/description", "External and network volumes. list shows each one"},
      {"vantle_volumes", "/description", "in seconds from 3600 (1 hour) to 2419200 (4 weeks)."},
  };
  for (const auto& [name, pointer, piece] : cases) {
    // Both parts are needed to tell cases apart, since vantle_search appears with two different
    // pointers.
    SCOPED_TRACE(std::string(name) + std::string(pointer));
    const ToolDescription* tool = catalogueEntry(name);
    ASSERT_NE(tool, nullptr);
    const json document = toolDocument(*tool);
    // The braces matter: with parentheses this line would declare a function named at, taking a
    // string parameter called pointer, instead of creating a variable.
    const json::json_pointer at{std::string(pointer)};
    // Stops with a clear failure when the path is gone; at() on the next line would throw instead.
    ASSERT_TRUE(document.contains(at));
    const std::string text = document.at(at);
    // Compares bytes, so a symbol such as ⌘ or … must have the same UTF-8 encoding in the
    // catalogue and here. The piece may sit anywhere in the text, and the full text is printed
    // when it is not found.
    EXPECT_NE(text.find(piece), std::string::npos) << text;
  }
}

}  // namespace
}  // namespace tool_catalogue_test
}  // namespace vantle::mcp
