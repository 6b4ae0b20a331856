// The ways to let an excluded path back in.
#include "app/rules/include_ways.hpp"

#include <algorithm>

#include "platform/paths.hpp"

namespace vantle::app {

// Each list that keeps the path out has a narrow fix and maybe a broad one:
// - an ignore list: exception lines that let in exactly the path (and, when a folder above it is
//   what the list keeps out, that folder with nothing else in it: "!/a", "/a/*", "!/a/b"), or
//   dropping every line that matches;
// - blocklist-contains: the exception "!<path>", which lets in the path and what is inside it,
//   or dropping the lines that match;
// - blocklist-prefix: only dropping the lines;
// - an excluded path: dropping it (all of it, when it is a folder above the path);
// - a cloud folder turned off: turning it on.
// The first way takes every narrow fix; each way after it takes one list's broad fix instead.

namespace {

struct Fix {
  IgnoreChange change;
  std::vector<std::string> changes;
  std::vector<std::string> refresh;
  std::vector<std::string> walkFolders;
  bool walkEverything = false;
  bool exact = true;              // lets in the path alone
  std::vector<std::string> lets;  // what else it lets in, when not exact
  std::string title;              // of a broad fix: the way it makes
};

struct PatternGroup {
  std::string list;
  std::string root;
  std::vector<std::pair<std::string, bool>> hidden;  // what the list keeps out: path, folder
};

size_t relativeStart(const std::string& root) { return root == "/" ? 1 : root.size() + 1; }

void merge(Fix& into, const Fix& from) {
  auto append = [](auto& to, const auto& more) { to.insert(to.end(), more.begin(), more.end()); };
  append(into.change.lines, from.change.lines);
  append(into.change.exclude, from.change.exclude);
  append(into.change.dropExcluded, from.change.dropExcluded);
  append(into.change.cloudFoldersOn, from.change.cloudFoldersOn);
  append(into.changes, from.changes);
  append(into.refresh, from.refresh);
  append(into.walkFolders, from.walkFolders);
  append(into.lets, from.lets);
  into.walkEverything = into.walkEverything || from.walkEverything;
  into.exact = into.exact && from.exact;
}

Fix removing(ListId list, const std::vector<std::string>& lines, const std::string& describe) {
  Fix fix;
  fix.change.lines.push_back({list, {}, lines});
  for (const std::string& line : lines) {
    fix.changes.push_back("remove \"" + line + "\" from " + describe);
  }
  fix.exact = false;
  fix.lets.push_back(quoted(lines) + " in " + describe);
  fix.title = (lines.size() == 1 ? "Remove the line " : "Remove the lines ") + quoted(lines) +
              " from " + describe;
  return fix;
}

IncludeWay wayOf(const Fix& fix, std::string title, std::string summary, const std::string& path) {
  IncludeWay way;
  way.title = std::move(title);
  way.summary = std::move(summary);
  way.changes = fix.changes;
  way.change = fix.change;
  way.walkEverything = fix.walkEverything;
  for (const std::string& folder : fix.walkFolders) {
    if (std::find(way.walkFolders.begin(), way.walkFolders.end(), folder) ==
        way.walkFolders.end()) {
      way.walkFolders.push_back(folder);
    }
  }
  // What is refreshed: the outermost of the folders the fix lets in, and the path unless one of
  // them holds it.
  for (const std::string& folder : fix.refresh) {
    bool covered =
        std::any_of(fix.refresh.begin(), fix.refresh.end(), [&](const std::string& other) {
          return other != folder && platform::isWithin(folder, other);
        });
    if (!covered &&
        std::find(way.refresh.begin(), way.refresh.end(), folder) == way.refresh.end()) {
      way.refresh.push_back(folder);
    }
  }
  if (std::none_of(way.refresh.begin(), way.refresh.end(),
                   [&](const std::string& folder) { return platform::isWithin(path, folder); })) {
    way.refresh.push_back(path);
  }
  // A walk of every scope brings all of it in anyway.
  if (way.walkEverything) way.refresh.clear();
  if (way.walkEverything) {
    way.changes.push_back("reindex every scope");
  } else {
    for (const std::string& folder : way.walkFolders) way.changes.push_back("reindex " + folder);
  }
  for (const std::string& refreshed : way.refresh) way.changes.push_back("index " + refreshed);
  return way;
}

}  // namespace

std::vector<IncludeWay> waysToInclude(const IgnoreRules& rules,
                                      const std::vector<IgnoreRules::Exclusion>& exclusions,
                                      const std::string& path, bool isDir) {
  std::vector<PatternGroup> groups;
  std::vector<std::string> containsLines, prefixLines, excluded, cloudFolders;
  auto addOnce = [](std::vector<std::string>& to, const std::string& value) {
    if (std::find(to.begin(), to.end(), value) == to.end()) to.push_back(value);
  };
  for (const IgnoreRules::Exclusion& exclusion : exclusions) {
    const IgnoreRule& rule = *exclusion.rule;
    bool atFolder = exclusion.at != path || isDir;
    switch (rule.kind) {
      case IgnoreRule::Kind::pattern: {
        auto group = std::find_if(groups.begin(), groups.end(),
                                  [&](const PatternGroup& g) { return g.list == rule.list; });
        if (group == groups.end()) {
          groups.push_back({rule.list, rule.root, {}});
          group = groups.end() - 1;
        }
        if (group->hidden.empty() || group->hidden.back().first != exclusion.at) {
          group->hidden.emplace_back(exclusion.at, atFolder);
        }
        break;
      }
      case IgnoreRule::Kind::contains:
        addOnce(containsLines, rule.pattern);
        break;
      case IgnoreRule::Kind::prefix:
        addOnce(prefixLines, rule.pattern);
        break;
      case IgnoreRule::Kind::excludedPath:
        addOnce(excluded, rule.pattern);
        break;
      case IgnoreRule::Kind::cloudFolder:
        addOnce(cloudFolders, rule.pattern);
        break;
    }
  }
  if (exclusions.empty()) return {};

  // The narrow fix of each list, and the broad ones that can stand in for it.
  std::vector<Fix> narrow;
  std::vector<std::pair<size_t, Fix>> broad;  // which narrow fix it replaces
  for (const PatternGroup& group : groups) {
    size_t from = relativeStart(group.root);
    std::string relative = path.substr(from);
    std::string top = group.hidden.front().first.substr(from);
    std::vector<std::string> lines;
    std::string_view step = top;
    while (step != relative) {
      lines.push_back(std::string("!").append(literalPatternLine(step)));
      lines.push_back(literalPatternLine(step).append("/*"));
      size_t next = relative.find('/', step.size() + 1);
      step = std::string_view(relative).substr(0, next);
    }
    lines.push_back(std::string("!").append(literalPatternLine(relative)));
    ListId list = ListId::scopeList(group.list);
    Fix fix;
    IgnoreChange::Lines edit{list, lines, {}};
    // A line already in the list goes again at its end, where it decides.
    for (const IgnoreRule& existing : rules.rules()) {
      if (existing.kind == IgnoreRule::Kind::pattern && existing.list == group.list &&
          std::find(lines.begin(), lines.end(), existing.pattern) != lines.end()) {
        addOnce(edit.remove, existing.pattern);
      }
    }
    fix.change.lines.push_back(edit);
    std::string describe = "the ignore list of " + group.list;
    fix.changes.push_back("add " + quoted(lines) + " to " + describe);
    narrow.push_back(fix);

    std::vector<std::string> matching;
    for (const auto& [hidden, folder] : group.hidden) {
      for (const IgnoreRule* rule : rules.patternsMatching(group.list, hidden, folder)) {
        addOnce(matching, rule->pattern);
      }
    }
    Fix dropped = removing(list, matching, describe);
    dropped.walkFolders.push_back(group.root);
    broad.emplace_back(narrow.size() - 1, dropped);
  }
  if (!containsLines.empty()) {
    Fix fix;
    std::string exception = std::string("!").append(path);
    fix.change.lines.push_back({ListId::blocklistContains(), {exception}, {}});
    fix.changes.push_back("add \"" + exception + "\" to blocklist-contains");
    narrow.push_back(fix);
    Fix dropped = removing(ListId::blocklistContains(), containsLines, "blocklist-contains");
    dropped.walkEverything = true;
    broad.emplace_back(narrow.size() - 1, dropped);
  }
  if (!prefixLines.empty()) {
    Fix fix = removing(ListId::blocklistPrefix(), prefixLines, "blocklist-prefix");
    fix.walkEverything = true;
    narrow.push_back(fix);
  }
  for (const std::string& folder : excluded) {
    Fix fix;
    fix.change.dropExcluded.push_back(folder);
    fix.changes.push_back("drop the excluded path " + folder);
    fix.refresh.push_back(folder);
    if (folder != path) {
      fix.exact = false;
      fix.lets.push_back("the excluded path " + folder);
    }
    narrow.push_back(fix);
  }
  for (const std::string& folder : cloudFolders) {
    Fix fix;
    fix.change.cloudFoldersOn.push_back(folder);
    fix.changes.push_back("turn the cloud folder " + folder + " back on");
    fix.refresh.push_back(folder);
    fix.exact = false;
    fix.lets.push_back("the cloud folder " + folder);
    narrow.push_back(fix);
  }

  auto combined = [&](std::optional<std::pair<size_t, const Fix*>> swap) {
    Fix all;
    for (size_t i = 0; i < narrow.size(); ++i) {
      merge(all, swap && swap->first == i ? *swap->second : narrow[i]);
    }
    return all;
  };
  auto reach = [](const Fix& fix) {
    std::string text;
    for (size_t i = 0; i < fix.lets.size(); ++i) {
      if (i > 0) text.append(i + 1 == fix.lets.size() ? " and " : ", ");
      text.append(fix.lets[i]);
    }
    return text;
  };

  std::vector<IncludeWay> ways;
  Fix first = combined(std::nullopt);
  std::string what = isDir ? path + " and what is inside it" : path;
  if (first.exact) {
    ways.push_back(wayOf(first, "Only this path", "lets in " + what + ", and nothing else", path));
  } else {
    ways.push_back(wayOf(
        first, "The narrowest change",
        "lets in " + what + ", and with it everything else that " + reach(first) + " keeps out",
        path));
  }
  for (const auto& [replaced, fix] : broad) {
    Fix all = combined(std::make_pair(replaced, &fix));
    ways.push_back(
        wayOf(all, fix.title, "lets in everything that " + reach(all) + " keeps out", path));
  }
  return ways;
}

}  // namespace vantle::app
