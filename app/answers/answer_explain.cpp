// Answers to explain: whether each path is indexed, and if not, what keeps it out.
#include <sys/stat.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "app/answers/answers.hpp"
#include "app/content/content_service.hpp"
#include "app/rules/ignore_lists.hpp"
#include "app/rules/include_ways.hpp"
#include "link/json_fields.hpp"
#include "platform/file_labels.hpp"

namespace vantle::app {
namespace {

using nlohmann::json;

// Works out for each path whether it is indexed and what keeps it out. diagnose gathers the facts
// about one path into this record: the disk, the index, the scope, the rules that apply, the ways
// round them and the state of its text. From them it words a single verdict. report and payload
// then turn the finished record into text and JSON without asking the disk again, so both tell the
// same story.
struct Diagnosis {
  std::string path;
  bool exists = false;
  bool isDir = false;
  bool indexed = false;
  std::optional<size_t> scope;
  // The rules in force when it was made; `exclusions` points into them.
  std::shared_ptr<const IgnoreRules> rules;
  // The order matters: the first exclusion is the one the verdict names.
  std::vector<IgnoreRules::Exclusion> exclusions;
  std::vector<IncludeWay> ways;
  bool walking = false;
  std::string verdict;
  // Whether the content index holds the file's text, and why not; empty for a folder.
  std::string content;
};

// Gives the first reason that applies, so the order of the checks decides what the user reads. The
// stat record means something only when the file exists, which is why that is tested first.
std::string contentVerdict(AppContext& app, const Diagnosis& d, const struct stat& info) {
  if (!d.exists || d.isDir) return {};
  if (!app.content) return "no: the content indexer (vantle-content) is not installed";
  if (!d.indexed) return "no: the file is not indexed";
  // For /home/u/notes/a.txt the last slash is at 13, so the name starts at 14: a.txt.
  std::string_view name = std::string_view(d.path).substr(d.path.rfind('/') + 1);
  std::string_view below = std::string_view(d.path);
  // The scope's own path is cut off, so that a hidden folder leading to the scope does not count
  // against its files. With the scope /home/u/.notes, the file /home/u/.notes/a.txt leaves /a.txt,
  // which is not hidden. The min keeps the cut within the string, as cutting more than its length
  // is undefined.
  if (d.scope) below.remove_prefix(std::min(below.size(), app.store.scope(*d.scope).path.size()));
  if (below.find("/.") != std::string_view::npos) {
    return "no: hidden files and what lies in hidden folders are left out";
  }
  if (!content::worthOffering(name)) return "no: media, archives and programs are left out";
  // The limit is in decimal megabytes, and a file of exactly 256,000,000 bytes still passes.
  if (static_cast<uint64_t>(info.st_size) > 256'000'000) return "no: it is over 256 MB";
  if (platform::keptOutOfIndexes(d.path)) {
    return "no: its user.xdg.robots.index attribute asks to be left out";
  }
  auto stored = app.content->stored(d.path);
  if (!stored) return "not yet: it is waiting to be read";
  // The stored text is current only if both the modification time, in whole seconds, and the size
  // match the disk. A mismatch changes the wording for a file that was read, not the yes.
  bool current = stored->modified == static_cast<int64_t>(info.st_mtim.tv_sec) &&
                 stored->size == static_cast<uint64_t>(info.st_size);
  switch (stored->status) {
    case content::ReadStatus::read:
      return current ? "yes" : "yes, as it was before its latest change, which is read shortly";
    case content::ReadStatus::skipped:
      return "no: skipped, " + stored->reason;
    case content::ReadStatus::failed:
      return "no: it could not be read (" + stored->reason + "); it is tried again when it changes";
  }
  return {};
}

// The steps build on each other: the exclusions need the scope, the ways need the exclusions, and
// contentVerdict reads the fields set before it. The verdict comes last because it draws on nearly
// all of them.
Diagnosis diagnose(AppContext& app, const std::string& path) {
  Diagnosis d;
  d.path = path;
  struct stat info {};
  // lstat looks at a symbolic link itself, not its target. A link whose target is gone therefore
  // exists, and a link to a folder is not a folder here.
  d.exists = ::lstat(path.c_str(), &info) == 0;
  d.isDir = d.exists && S_ISDIR(info.st_mode);
  d.indexed = app.store.contains(path);
  d.scope = app.store.scopeHolding(path);
  d.rules = app.store.rules();
  // Outside every scope the rules are not asked, so both lists stay empty and the verdict speaks
  // of the missing scope instead of a rule.
  if (d.scope) {
    d.exclusions = d.rules->exclusions(path, d.isDir);
    d.ways = waysToInclude(*d.rules, d.exclusions, path, d.isDir);
  }
  d.walking = d.scope && app.store.walking(*d.scope);
  d.content = contentVerdict(app, d, info);
  const IgnoreRule* rule = d.exclusions.empty() ? nullptr : d.exclusions.front().rule;
  // The cases run from what the index holds to what keeps the path out, and the first match wins.
  // An entry gone from disk is reported as gone even if a rule also excludes it. For a path not in
  // the index, a rule is named before a running walk, since the walk would not bring it in.
  if (d.indexed && d.exists && rule) {
    d.verdict = "indexed for now, but the rule " + rule->describe() +
                " leaves it out: the next walk of its scope drops it";
  } else if (d.indexed && d.exists) {
    d.verdict = "indexed";
  } else if (d.indexed) {
    d.verdict = "indexed, but gone from disk: the index will drop it with the next change there";
  } else if (!d.exists) {
    d.verdict = "not indexed: there is no such file or folder";
  } else if (!d.scope) {
    d.verdict = "not indexed: it is outside every indexed folder";
  } else if (rule) {
    d.verdict = "not indexed: excluded by the rule " + rule->describe();
  } else if (d.walking) {
    d.verdict = "not indexed yet: its scope is being indexed now";
  } else {
    d.verdict = "not indexed, and no rule excludes it: `vantle index add` puts it in";
  }
  return d;
}

// The rules of some kinds that keep the path out, as a report line reads them.
std::string rulesText(const Diagnosis& d, std::initializer_list<IgnoreRule::Kind> kinds,
                      const char* none) {
  std::string text;
  for (const IgnoreRules::Exclusion& exclusion : d.exclusions) {
    // Each report line asks for its own kinds, so one list of exclusions is split among the three
    // lines.
    if (std::find(kinds.begin(), kinds.end(), exclusion.rule->kind) == kinds.end()) continue;
    if (!text.empty()) text.append("; ");
    text.append(exclusion.rule->describe());
    IgnoreRule::Kind kind = exclusion.rule->kind;
    // A rule can match the path itself or a folder above it. For /home/u/a/build/x.o and a pattern
    // that matched /home/u/a/build, the text says that the rule keeps out that folder with what is
    // inside it.
    if (exclusion.at == d.path) {
      text.append(" keeps it out");
    } else if (kind == IgnoreRule::Kind::pattern || kind == IgnoreRule::Kind::excludedPath) {
      text.append(" keeps out ").append(exclusion.at).append(" with what is inside it");
    } else {
      // The remaining kinds are worded as covering the contents only. A cloud folder that is
      // turned off, for one, stays findable itself.
      text.append(" keeps out what is inside ").append(exclusion.at);
    }
  }
  return text.empty() ? none : text;
}

std::string report(const AppContext& app, const Diagnosis& d) {
  using Kind = IgnoreRule::Kind;
  std::string text = d.path + "\n";
  text += "  on disk: " + std::string(d.exists ? (d.isDir ? "yes (folder)" : "yes") : "no") + "\n";
  text += "  in the index: " + std::string(d.indexed ? "yes" : "no") + "\n";
  if (d.scope) {
    const ScopeDefinition& scope = app.store.scope(*d.scope);
    text += "  scope: " + scope.rawValue + " (" + scope.path + "), enabled" +
            (d.walking ? ", being indexed now" : "") + "\n";
  } else {
    text += "  scope: none\n";
  }
  // Together, this line and the two after it cover all the rule kinds. A new kind has to be added
  // to one of them, or the report would leave out its rules without a word.
  text.append("  blocklist: ")
      .append(rulesText(d, {Kind::prefix, Kind::contains, Kind::cloudFolder}, "no rule applies"))
      .append("\n");
  text.append("  ignore lists: ")
      .append(rulesText(d, {Kind::pattern}, "no line applies"))
      .append("\n");
  text.append("  excluded paths: ")
      .append(rulesText(d, {Kind::excludedPath}, "none applies"))
      .append("\n");
  if (!d.ways.empty()) {
    text.append("  ways to let it in (vantle ignore include --option N):\n");
    for (size_t i = 0; i < d.ways.size(); ++i) {
      const IncludeWay& way = d.ways[i];
      // Numbers start at 0 and are positions in the list of ways, the same as "index" in the
      // payload, so the two must stay in step.
      text.append("    ").append(std::to_string(i)).append(". ").append(way.title);
      text.append(": ").append(way.summary).append("\n");
    }
  }
  if (!d.content.empty()) text += "  text inside: " + d.content + "\n";
  text += "  verdict: " + d.verdict;
  return text;
}

// The switch has no default, so a compiler can warn when a new kind is not handled. The last
// return is reached only by a value outside the enum.
const char* kindName(IgnoreRule::Kind kind) {
  switch (kind) {
    case IgnoreRule::Kind::prefix:
      return "prefix";
    case IgnoreRule::Kind::contains:
      return "contains";
    case IgnoreRule::Kind::pattern:
      return "pattern";
    case IgnoreRule::Kind::excludedPath:
      return "excludedPath";
    case IgnoreRule::Kind::cloudFolder:
      return "cloudFolder";
  }
  return "";
}

// The list a rule is a line of, as `vantle ignore` names it.
std::string listName(const IgnoreRule& rule) {
  switch (rule.kind) {
    case IgnoreRule::Kind::prefix:
      return "blocklist-prefix";
    case IgnoreRule::Kind::contains:
      return "blocklist-contains";
    case IgnoreRule::Kind::pattern:
      // Patterns come from more than one ignore list, so the rule itself carries the list's name;
      // the other kinds each have a fixed one.
      return rule.list;
    case IgnoreRule::Kind::excludedPath:
      return "excluded paths";
    case IgnoreRule::Kind::cloudFolder:
      return "cloud folders";
  }
  return "";
}

// The numbered ways to bring an excluded path into the index, narrowest first.
json options(const Diagnosis& d) {
  json ways = json::array();
  for (const IncludeWay& way : d.ways) {
    // The size is read before the new element is added, so the first way gets index 0 and the
    // second 1.
    ways.push_back({{"index", ways.size()},
                    {"title", way.title},
                    {"summary", way.summary},
                    {"changes", way.changes}});
  }
  return ways;
}

json payload(const AppContext& app, const Diagnosis& d) {
  json entry = {{"path", d.path},       {"exists", d.exists},   {"isDir", d.isDir},
                {"indexed", d.indexed}, {"verdict", d.verdict}, {"options", options(d)}};
  // The member is left out when there is nothing to say, as for a folder, while a missing scope is
  // written as null.
  if (!d.content.empty()) entry["content"] = d.content;
  if (d.scope) {
    const ScopeDefinition& scope = app.store.scope(*d.scope);
    entry["scope"] = {{"rawValue", scope.rawValue},
                      {"name", scope.name},
                      {"path", scope.path},
                      {"enabled", true}};
  } else {
    entry["scope"] = nullptr;
  }
  json excludedBy = json::array();
  for (const IgnoreRules::Exclusion& exclusion : d.exclusions) {
    excludedBy.push_back({{"kind", kindName(exclusion.rule->kind)},
                          {"list", listName(*exclusion.rule)},
                          {"pattern", exclusion.rule->pattern},
                          {"rule", exclusion.rule->describe()},
                          {"at", exclusion.at}});
  }
  entry["excludedBy"] = std::move(excludedBy);
  return entry;
}

}  // namespace

link::VantleResponse answerExplain(AppContext& app, const link::VantleRequest& request,
                                   const Requester& requester) {
  if (!request.paths || request.paths->empty()) return failure("No paths were given");
  // All the paths are diagnosed before anything is written, and one that cannot be resolved fails
  // the whole request.
  std::vector<Diagnosis> diagnoses;
  for (const std::string& given : *request.paths) {
    auto path = requestPath(given, requester);
    if (!path) return failure("Cannot tell which file \"" + given + "\" means: give a full path");
    diagnoses.push_back(diagnose(app, *path));
  }
  link::VantleResponse response;
  std::string text;
  json paths = json::array();
  for (const Diagnosis& d : diagnoses) {
    text += (text.empty() ? "" : "\n\n") + report(app, d);
    paths.push_back(payload(app, d));
  }
  response.status = text;
  // Only the diagnose action gets JSON. A request without an action compares unequal here and gets
  // just the text.
  if (request.action == "diagnose") {
    response.payload = link::json_fields::dumpCompact(json{{"paths", std::move(paths)}});
  }
  return response;
}

}  // namespace vantle::app
