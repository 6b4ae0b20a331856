// The search and index tools: each turns its arguments into one command line of this program and
// runs it in-process.
//
// Every text an agent supplies reaches the command as a value, never as an option: free words
// and paths go after "--", and values of options are joined to them with "=". A scope named
// "-x" therefore stays a scope, and a path named "--help" stays a path.
#include <regex>

#include "mcp/arguments.hpp"
#include "mcp/tool_results.hpp"
#include "mcp/tool_table.hpp"

namespace vantle::mcp {
namespace {

// "--scope home library": the option once, then each value as a word of its own, as the list
// options read them. A value that begins with "-" would be read as an option there, so it goes
// as "--scope=-x" instead.
void appendListOption(Words& words, const std::string& option, const Words& values) {
  if (values.empty()) return;
  bool open = false;
  for (const std::string& value : values) {
    if (!value.empty() && value[0] == '-') {
      words.push_back(option + "=" + value);
      open = false;
    } else {
      if (!open) words.push_back(option);
      words.push_back(value);
      open = true;
    }
  }
}

void appendFolders(Words& words, const Words& folders) {
  if (folders.empty()) return;
  std::string joined = "--folders=";
  for (size_t i = 0; i < folders.size(); ++i) {
    if (i > 0) joined += ',';
    joined += folders[i];
  }
  words.push_back(std::move(joined));
}

bool isTrue(const Json& args, const std::string& name) {
  const Json* value = argument(args, name);
  return value != nullptr && value->is_boolean() && value->get<bool>();
}

// Queries that look inside files, at dates or at sizes take longer than a name search.
double searchTimeout(const Json& args) {
  if (isTrue(args, "everything")) return 160;
  const Json* query = argument(args, "query");
  std::string q = query != nullptr && query->is_string() ? query->get<std::string>() : "";
  static const std::regex kSlowOperator("(^|\\s)(modified|created|dm|dc|size|!?content):",
                                        std::regex::icase);
  if (std::regex_search(q, kSlowOperator)) return 100;
  size_t open = q.find('[');
  if (open != std::string::npos && q.find(']', open + 1) != std::string::npos) return 100;
  return kDefaultTimeout;
}

ToolOutput search(const Json& args) {
  Words words{"search"};
  append(words, optionArg(args, "--count", "count"));
  append(words, optionArg(args, "--suffix", "suffix"));
  appendFolders(words, listArg(args, "folders"));
  append(words, flagArg(args, "dirsOnly", "--dirs-only"));
  append(words, flagArg(args, "everything", "--everything"));
  append(words, flagArg(args, "allDrives", "--all-drives"));
  append(words, flagArg(args, "searchBar", "--search-bar"));
  append(words, flagArg(args, "readAll", "--read-all"));
  append(words, optionArg(args, "--mode", "mode"));
  append(words, optionArg(args, "--quick-filter", "quickFilter"));
  append(words, optionArg(args, "--folder-filter", "folderFilter"));
  append(words, optionArg(args, "--mac", "mac"));
  appendListOption(words, "--scope", listArg(args, "scopes"));
  return runJSONTool(words, {{textArg(args, "query")}}, searchTimeout(args));
}

ToolOutput indexStatus(const Json&) { return runJSONTool({"status"}, {}, kDefaultTimeout); }

ToolOutput reindex(const Json& args) {
  bool wait = isTrue(args, "wait");
  Words words{"reindex"};
  appendListOption(words, "--scope", listArg(args, "scopes"));
  append(words, flagArg(args, "rebuild", "--rebuild"));
  append(words, flagArg(args, "cancel", "--cancel"));
  append(words, flagArg(args, "everything", "--everything"));
  if (wait) words.push_back("--wait");
  // With wait, the command's wait loop ends at the deadline with its still-indexing message.
  return runTextTool(words, {}, wait ? 600 : kDefaultTimeout);
}

ToolOutput indexPaths(const Json& args) {
  std::string action = textArg(args, "action");
  if (action != "add" && action != "remove" && action != "has") {
    throw VantleMCPError("action must be add, remove or has");
  }
  Words words{"index", action};
  for (const std::string& scope : listArg(args, "scopes")) words.push_back("--scope=" + scope);
  return runTextTool(words, {pathsArg(args, "paths")}, kDefaultTimeout);
}

ToolOutput recents(const Json& args) {
  Words words{"recents"};
  append(words, optionArg(args, "--count", "count"));
  return runTextTool(words, {}, kDefaultTimeout);
}

ToolOutput open(const Json& args) {
  std::string how = argument(args, "how") == nullptr ? "open" : textArg(args, "how");
  if (how != "open" && how != "reveal" && how != "terminal" && how != "editor" && how != "shelve") {
    throw VantleMCPError("how must be open, reveal, terminal, editor or shelve");
  }
  Words words{"open"};
  if (how != "open") words.push_back("--" + how);
  return runTextTool(words, {pathsArg(args, "paths")}, kDefaultTimeout);
}

ToolOutput everything(const Json& args) {
  std::string action = argument(args, "action") == nullptr ? "status" : textArg(args, "action");
  if (action != "status" && action != "on" && action != "off" && action != "delete") {
    throw VantleMCPError("action must be status, on, off or delete");
  }
  return runJSONTool({"everything", action}, {}, kDefaultTimeout);
}

ToolOutput explainPath(const Json& args) {
  // The paths go after "--" like every other tool's, so a path that begins with "-" is a path.
  return runJSONTool({"explain"}, {pathsArg(args, "paths")}, kDefaultTimeout);
}

std::string floatText(double value) { return argText(Json(value)); }

ToolOutput liveChanges(const Json& args) {
  std::string action = argument(args, "action") == nullptr ? "list" : textArg(args, "action");
  if (action != "list" && action != "hide" && action != "unhide" && action != "hidden") {
    throw VantleMCPError("action must be list, hide, unhide or hidden");
  }
  if (action == "hide" || action == "unhide") {
    return runJSONTool({"changes", action}, {pathsArg(args, "paths")}, kDefaultTimeout);
  }
  if (action == "hidden") return runJSONTool({"changes", "hidden"}, {}, kDefaultTimeout);

  const Json* waitArgument = argument(args, "waitSeconds");
  double wait =
      waitArgument != nullptr && waitArgument->is_number() ? waitArgument->get<double>() : 0;
  wait = wait > 600 ? 600 : wait > 0 ? wait : 0;  // NaN cannot come out of JSON
  Words words{"changes", "list"};
  append(words, optionArg(args, "--since", "since"));
  append(words, optionArg(args, "--count", "count"));
  append(words, flagArg(args, "all", "--all"));
  if (wait > 0) words.push_back("--for=" + floatText(wait));
  return runJSONTool(words, {}, wait + kDefaultTimeout);
}

ToolOutput explainSearch(const Json& args) {
  Words words{"why"};
  append(words, optionArg(args, "--path", "path"));
  append(words, optionArg(args, "--mode", "mode"));
  append(words, optionArg(args, "--count", "count"));
  append(words, optionArg(args, "--suffix", "suffix"));
  appendFolders(words, listArg(args, "folders"));
  append(words, flagArg(args, "dirsOnly", "--dirs-only"));
  append(words, flagArg(args, "allDrives", "--all-drives"));
  append(words, optionArg(args, "--quick-filter", "quickFilter"));
  append(words, optionArg(args, "--folder-filter", "folderFilter"));
  appendListOption(words, "--scope", listArg(args, "scopes"));
  return runJSONTool(words, {{textArg(args, "query")}}, 60);
}

}  // namespace

std::map<std::string, ToolHandler> searchToolHandlers() {
  return {
      {"vantle_search", search},
      {"vantle_index_status", indexStatus},
      {"vantle_reindex", reindex},
      {"vantle_index_paths", indexPaths},
      {"vantle_recents", recents},
      {"vantle_open", open},
      {"vantle_everything", everything},
      {"vantle_explain_path", explainPath},
      {"vantle_live_changes", liveChanges},
      {"vantle_explain_search", explainSearch},
  };
}

}  // namespace vantle::mcp
