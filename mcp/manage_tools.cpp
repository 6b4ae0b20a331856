// The settings and management tools: settings, scopes, volumes, other Macs, cloud folders,
// ignore rules, filters, scripts, shortcuts and debug logs. Every one but the debug logs turns its
// arguments into one command line of this program and runs it in-process, so the commands' own
// checks, messages and app requests apply unchanged.
//
// An agent's text reaches a command only as a value, never as an option: option values are joined
// to their option with "=", and keys, names, rule lines and paths go after "--". A setting key
// "--help" or a rule line "-x" therefore stays what it is. The few words built without either
// guard carry nothing an agent wrote: a checked action, a flag, or a number this file formats.
#include <initializer_list>
#include <optional>
#include <string>
#include <variant>

#include "link/decimal_integer.hpp"
#include "logs/privileged_change.hpp"
#include "mcp/arguments.hpp"
#include "mcp/include_question.hpp"
#include "mcp/tool_results.hpp"
#include "mcp/tool_table.hpp"

namespace vantle::mcp {
namespace {

// Changing ignore rules reindexes what they cover, or looks the paths up in the index first.
constexpr double kIgnoreChangeTimeout = 60;

bool isOneOf(const std::string& text, std::initializer_list<const char*> choices) {
  for (const char* choice : choices) {
    if (text == choice) return true;
  }
  return false;
}

// The action argument's text, or `fallback` when the agent left it out. A null action is not
// "left out": its text matches no action, and the tool says which ones there are.
std::string actionArg(const Json& args, const char* fallback) {
  return argument(args, "action") == nullptr ? fallback : textArg(args, "action");
}

// The texts that are not empty, in order: for operands the command takes only when given.
ExtraWords givenWords(std::initializer_list<std::string> texts) {
  ExtraWords extra;
  for (const std::string& text : texts) {
    if (!text.empty()) extra.words.push_back(text);
  }
  return extra;
}

ToolOutput uiSettings(const Json&) { return runJSONTool({"settings", "ui"}, {}, kDefaultTimeout); }

ToolOutput debugLogs(const Json& args) {
  const Json* action = argument(args, "action");
  if (action == nullptr || !action->is_string() ||
      !isOneOf(action->get<std::string>(), {"on", "off", "status"})) {
    throw VantleMCPError("action must be on, off or status");
  }
  // No time-out: the change waits for the user at the password dialog as long as it takes.
  try {
    return ToolOutput::text(logs::changeLogsPrivileged(action->get<std::string>()));
  } catch (const logs::LogChangeError& error) {
    throw VantleMCPError(error.what());
  }
}

ToolOutput settingsSchema(const Json& args) {
  const Json* query = argument(args, "query");
  bool hasQuery = query != nullptr && query->is_string() && !query->get<std::string>().empty();
  return runJSONTool({"settings", "schema"},
                     hasQuery ? ExtraWords{{query->get<std::string>()}} : ExtraWords{},
                     kDefaultTimeout);
}

ToolOutput settingsGet(const Json& args) {
  return runJSONTool({"settings", "get"}, {{textArg(args, "key")}}, kDefaultTimeout);
}

ToolOutput settingsSet(const Json& args) {
  return runJSONTool({"settings", "set"}, {{textArg(args, "key"), textArg(args, "value")}},
                     kDefaultTimeout);
}

ToolOutput scopes(const Json& args) {
  std::string action = actionArg(args, "list");
  if (!isOneOf(action, {"list", "enable", "disable"})) {
    throw VantleMCPError("action must be list, enable or disable");
  }
  return runJSONTool({"scope", action}, {listArg(args, "scopes")}, kDefaultTimeout);
}

ToolOutput volumes(const Json& args) {
  std::string action = actionArg(args, "list");
  if (!isOneOf(action,
               {"list", "enable", "disable", "follow", "unfollow", "skip-reindex", "interval",
                "icon", "index-hidden", "skip-hidden", "watcher-scope", "remove"})) {
    throw VantleMCPError(
        "action must be list, enable, disable, follow, unfollow, skip-reindex, interval, icon, "
        "index-hidden, skip-hidden, watcher-scope or remove");
  }
  // The command's third word means something different for each action.
  const char* valueName = action == "icon"            ? "symbol"
                          : action == "watcher-scope" ? "mode"
                                                      : "seconds";
  return runJSONTool({"volume", action},
                     givenWords({textArg(args, "volume"), textArg(args, valueName)}),
                     kDefaultTimeout);
}

ToolOutput macs(const Json& args) {
  std::string action = actionArg(args, "list");
  if (!isOneOf(action, {"list", "discover", "add", "remove", "enable", "disable", "every-search",
                        "filter-only"})) {
    throw VantleMCPError(
        "action must be list, discover, add, remove, enable, disable, every-search or "
        "filter-only");
  }
  // The command keeps its own longer waits for the app on add and discover.
  return runJSONTool({"mac", action}, givenWords({textArg(args, "mac")}), kDefaultTimeout);
}

ToolOutput cloud(const Json& args) {
  std::string action = actionArg(args, "list");
  if (!isOneOf(action, {"list", "enable", "disable", "refresh"})) {
    throw VantleMCPError("action must be list, enable, disable or refresh");
  }
  return runJSONTool({"cloud", action}, givenWords({textArg(args, "location")}), kDefaultTimeout);
}

// Brings one excluded path back. Without a usable option number the user picks the way, since
// the ways differ by up to thousands of files; a question that ends without a number ends the
// call with its own text, and nothing is run.
ToolOutput ignoreInclude(const Json& args) {
  std::string path = pathsArg(args, "paths").front();
  std::optional<int64_t> option;
  if (argument(args, "option") != nullptr) {
    option = link::parseDecimalInteger(textArg(args, "option"));
  }
  if (!option) {
    std::variant<int, ToolOutput> answer = includeQuestion(path);
    if (const ToolOutput* ended = std::get_if<ToolOutput>(&answer)) return *ended;
    option = std::get<int>(answer);
  }
  return runJSONTool({"ignore", "include", "--option=" + std::to_string(*option)}, {{path}},
                     kIgnoreChangeTimeout);
}

ToolOutput ignore(const Json& args) {
  std::string action = actionArg(args, "show");
  if (action == "show") {
    return runJSONTool({"ignore", "show"}, givenWords({textArg(args, "target")}), kDefaultTimeout);
  }
  if (action == "add" || action == "remove") {
    std::string target = textArg(args, "target");
    Words lines = listArg(args, "lines");
    if (target.empty() || lines.empty()) {
      throw VantleMCPError(action + " needs a target and one or more lines");
    }
    Words words{"ignore", action};
    const Json* reindex = argument(args, "reindex");
    if (reindex != nullptr && reindex->is_boolean() && !reindex->get<bool>()) {
      words.push_back("--no-reindex");
    }
    ExtraWords extra{{target}};
    append(extra.words, lines);
    return runJSONTool(words, extra, kIgnoreChangeTimeout);
  }
  if (action == "exclude") {
    return runJSONTool({"ignore", "exclude"}, {pathsArg(args, "paths")}, kIgnoreChangeTimeout);
  }
  if (action == "include") return ignoreInclude(args);
  throw VantleMCPError("action must be show, add, remove, exclude or include");
}

ToolOutput filterList(const Json& args) {
  Words words{"filter", "list"};
  append(words, optionArg(args, "--kind", "kind"));
  return runJSONTool(words, {}, kDefaultTimeout);
}

// "--option=value", or "--option" and "" for an empty value. The parser reads "--option=" with
// nothing after the "=" as an option still waiting for its value, and takes the next word for it,
// whatever that word is ("--json", or the next option); the empty word keeps the value empty.
Words joinedOption(const std::string& option, const std::string& value) {
  if (value.empty()) return {option, ""};
  return {option + "=" + value};
}

// "--folders=a,b": present whenever the agent named folders at all, so an empty list clears the
// filter's folders. The command splits the value at commas.
Words foldersWords(const Json& args) {
  if (argument(args, "folders") == nullptr) return {};
  if (listArg(args, "folders").empty()) return joinedOption("--folders", "");
  Words folders = pathsArg(args, "folders");
  std::string joined;
  for (size_t i = 0; i < folders.size(); ++i) joined += (i == 0 ? "" : ",") + folders[i];
  return joinedOption("--folders", joined);
}

ToolOutput filterWrite(const Json& args) {
  std::string kind = textArg(args, "kind");
  if (!isOneOf(kind, {"quick", "folder"})) throw VantleMCPError("kind must be quick or folder");
  Words words{"filter", "write", "--kind=" + kind};
  append(words, optionArg(args, "--rename", "rename"));
  append(words, foldersWords(args));
  append(words, optionArg(args, "--extensions", "extensions"));
  append(words, optionArg(args, "--exclude", "exclude"));
  append(words, optionArg(args, "--match", "match"));
  append(words, optionArg(args, "--prepend", "prepend"));
  append(words, optionArg(args, "--append", "append"));
  append(words, optionArg(args, "--raw-query", "rawQuery"));
  append(words, optionArg(args, "--max-depth", "maxDepth"));
  append(words, optionArg(args, "--key", "key"));
  append(words, optionArg(args, "--icon", "icon"));
  append(words, optionArg(args, "--hue", "hue"));
  append(words, optionArg(args, "--auto-off", "autoOff"));
  // A value, not a flag: false has to reach the app to clear it.
  append(words, optionArg(args, "--on-by-default", "onByDefault"));
  return runJSONTool(words, {{textArg(args, "name")}}, kDefaultTimeout);
}

ToolOutput filterDelete(const Json& args) {
  // The kind is the command's to check; joined to its option it cannot become one.
  Words words{"filter", "delete"};
  append(words, joinedOption("--kind", textArg(args, "kind")));
  return runJSONTool(words, {{textArg(args, "name")}}, kDefaultTimeout);
}

ToolOutput scriptList(const Json&) { return runJSONTool({"script", "list"}, {}, kDefaultTimeout); }

ToolOutput scriptShow(const Json& args) {
  return runJSONTool({"script", "show"}, {{textArg(args, "name")}}, kDefaultTimeout);
}

ToolOutput scriptWrite(const Json& args) {
  Words words{"script", "write"};
  append(words, optionArg(args, "--runner", "runner"));
  append(words, optionArg(args, "--code", "code"));
  append(words, optionArg(args, "--description", "description"));
  append(words, optionArg(args, "--key", "key"));
  append(words, optionArg(args, "--extensions", "extensions"));
  append(words, optionArg(args, "--min-files", "minFiles"));
  append(words, optionArg(args, "--max-files", "maxFiles"));
  // Values, not flags, so that false reaches the app and turns the option off.
  append(words, optionArg(args, "--files-only", "filesOnly"));
  append(words, optionArg(args, "--dirs-only", "dirsOnly"));
  append(words, optionArg(args, "--confirm", "confirm"));
  append(words, optionArg(args, "--sequential", "sequential"));
  append(words, optionArg(args, "--show-output", "showOutput"));
  append(words, flagArg(args, "replace", "--replace"));
  return runJSONTool(words, {{textArg(args, "name")}}, kDefaultTimeout);
}

ToolOutput scriptKey(const Json& args) {
  return runJSONTool({"script", "key"}, {{textArg(args, "name"), textArg(args, "key")}},
                     kDefaultTimeout);
}

ToolOutput scriptDelete(const Json& args) {
  return runJSONTool({"script", "delete"}, {{textArg(args, "name")}}, kDefaultTimeout);
}

ToolOutput shortcuts(const Json& args) {
  std::string action = actionArg(args, "list");
  if (action == "list") return runJSONTool({"shortcut", "list"}, {}, kDefaultTimeout);
  if (action == "set") {
    std::string name = textArg(args, "name");
    std::string shortcut = textArg(args, "shortcut");
    if (name.empty() || shortcut.empty()) throw VantleMCPError("set needs a name and a shortcut");
    return runJSONTool({"shortcut", "set"}, {{name, shortcut}}, kDefaultTimeout);
  }
  if (action == "reset") {
    // Without a name the command resets every shortcut.
    return runJSONTool({"shortcut", "reset"}, givenWords({textArg(args, "name")}), kDefaultTimeout);
  }
  throw VantleMCPError("action must be list, set or reset");
}

}  // namespace

std::map<std::string, ToolHandler> manageToolHandlers() {
  return {
      {"vantle_ui_settings", uiSettings},
      {"vantle_debug_logs", debugLogs},
      {"vantle_settings_schema", settingsSchema},
      {"vantle_settings_get", settingsGet},
      {"vantle_settings_set", settingsSet},
      {"vantle_scopes", scopes},
      {"vantle_volumes", volumes},
      {"vantle_macs", macs},
      {"vantle_cloud", cloud},
      {"vantle_ignore", ignore},
      {"vantle_filter_list", filterList},
      {"vantle_filter_write", filterWrite},
      {"vantle_filter_delete", filterDelete},
      {"vantle_script_list", scriptList},
      {"vantle_script_show", scriptShow},
      {"vantle_script_write", scriptWrite},
      {"vantle_script_key", scriptKey},
      {"vantle_script_delete", scriptDelete},
      {"vantle_shortcuts", shortcuts},
  };
}

}  // namespace vantle::mcp
