// Answers to explain: whether each path is indexed, and if not, what keeps it out.
#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "app/answers.hpp"
#include "link/json_fields.hpp"

namespace vantle::app {
namespace {

using nlohmann::json;

// Filled once by diagnose and then read by both report and payload, so the text and the JSON
// cannot disagree about the facts. `scope` is a position in the store's scope list, not an
// identifier, so it holds only while that list stays as it is.
struct Diagnosis {
  std::string path;
  bool exists = false;
  bool isDir = false;
  bool indexed = false;
  std::optional<size_t> scope;
  std::optional<IgnoreRule> rule;
  bool walking = false;
  std::string verdict;
};

Diagnosis diagnose(AppContext& app, const std::string& path) {
  Diagnosis d;
  d.path = path;
  struct stat info {};
  // lstat looks at the link itself: a link that leads nowhere exists, and a link to a folder is
  // not a folder. Any failure, a missing permission included, counts as not existing.
  d.exists = ::lstat(path.c_str(), &info) == 0;
  d.isDir = d.exists && S_ISDIR(info.st_mode);
  d.indexed = app.store.contains(path);
  d.scope = app.store.scopeHolding(path);
  // The rule is copied, so the diagnosis does not depend on how long the store keeps its own.
  if (const IgnoreRule* rule = app.store.rules()->excludes(path)) d.rule = *rule;
  // The scope is tested first because the position may be read only when there is one.
  d.walking = d.scope && app.store.walking(*d.scope);
  // The first case that fits wins, so the order matters. An indexed path is "indexed" even if a
  // rule matches it, and a missing file is reported as missing before scopes or rules are
  // considered. A rule comes before a running walk, because waiting for the walk would not bring
  // an excluded path in.
  if (d.indexed && d.exists) {
    d.verdict = "indexed";
  } else if (d.indexed) {
    d.verdict = "indexed, but gone from disk: the index will drop it with the next change there";
  } else if (!d.exists) {
    d.verdict = "not indexed: there is no such file or folder";
  } else if (!d.scope) {
    d.verdict = "not indexed: it is outside every indexed folder";
  } else if (d.rule) {
    d.verdict = "not indexed: excluded by the rule " + d.rule->describe();
  } else if (d.walking) {
    d.verdict = "not indexed yet: its scope is being indexed now";
  } else {
    d.verdict = "not indexed, and no rule excludes it: `vantle index add` puts it in";
  }
  return d;
}

// Ends without a newline, because answerExplain puts a blank line between reports. The blocklist
// line names a matching rule even for an indexed path, whereas the payload's "excludedBy" lists it
// only for one that is not indexed.
std::string report(const AppContext& app, const Diagnosis& d) {
  std::string text = d.path + "\n";
  text += "  on disk: " + std::string(d.exists ? (d.isDir ? "yes (folder)" : "yes") : "no") + "\n";
  text += "  in the index: " + std::string(d.indexed ? "yes" : "no") + "\n";
  if (d.scope) {
    const ScopeDefinition& scope = app.store.scopes()[*d.scope];
    text += "  scope: " + scope.rawValue + " (" + scope.path + "), enabled" +
            (d.walking ? ", being indexed now" : "") + "\n";
  } else {
    text += "  scope: none\n";
  }
  text +=
      "  blocklist: " + (d.rule ? d.rule->describe() + " keeps it out" : "no rule applies") + "\n";
  text += "  ignore files: none are read by this app\n";
  text += "  verdict: " + d.verdict;
  return text;
}

// The numbered ways to bring an excluded path into the index, narrowest first.
json options(const AppContext& app, const Diagnosis& d) {
  // Stays empty for a path that is already indexed or not on disk, as there is nothing to bring
  // in.
  json ways = json::array();
  if (d.indexed || !d.exists) return ways;
  auto way = [&](std::string title, std::string summary, std::vector<std::string> changes) {
    // The size is read before the new entry goes in, so numbering starts at 0: with a scope and a
    // rule, "This path only" is 0 and "Drop the rule" is 1.
    ways.push_back({{"index", ways.size()},
                    {"title", std::move(title)},
                    {"summary", std::move(summary)},
                    {"changes", std::move(changes)}});
  };
  if (d.scope) {
    way("This path only", "index it now; a later walk of its scope leaves it out again",
        {"index add " + d.path});
  }
  if (d.rule) {
    way("Drop the rule", "index everything the rule " + d.rule->describe() + " keeps out",
        {"remove the rule " + d.rule->describe(),
         "reindex " + app.store.scopes()[*d.scope].rawValue});
  }
  return ways;
}

// The keys are the same for every path: without a scope "scope" is null, and without an excluding
// rule "excludedBy" is an empty array, so a reader need not test for missing members.
json payload(const AppContext& app, const Diagnosis& d) {
  json entry = {{"path", d.path},       {"exists", d.exists},   {"isDir", d.isDir},
                {"indexed", d.indexed}, {"verdict", d.verdict}, {"options", options(app, d)}};
  if (d.scope) {
    const ScopeDefinition& scope = app.store.scopes()[*d.scope];
    entry["scope"] = {{"rawValue", scope.rawValue},
                      {"name", scope.name},
                      {"path", scope.path},
                      {"enabled", true}};
  } else {
    entry["scope"] = nullptr;
  }
  json excludedBy = json::array();
  if (d.rule && !d.indexed) {
    excludedBy.push_back(
        {{"kind", d.rule->kind == IgnoreRule::Kind::folderName ? "folderName" : "folderPath"},
         {"pattern", d.rule->pattern},
         {"rule", d.rule->describe()}});
  }
  entry["excludedBy"] = std::move(excludedBy);
  return entry;
}

}  // namespace

// All or nothing: every path is resolved and diagnosed before any text is built, so one path that
// cannot be resolved fails the whole request, even if those before it were fine.
link::VantleResponse answerExplain(AppContext& app, const link::VantleRequest& request,
                                   const Requester& requester) {
  if (!request.paths || request.paths->empty()) return failure("No paths were given");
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
  // The readable text goes out for every action; the JSON is added only for "diagnose". A request
  // without an action compares unequal and gets the text alone.
  if (request.action == "diagnose") {
    response.payload = link::json_fields::dumpCompact(json{{"paths", std::move(paths)}});
  }
  return response;
}

}  // namespace vantle::app
