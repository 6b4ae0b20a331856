// What the index leaves out, and why: the rules of the five lists, for the walk and for one path.
#include "app/rules/ignore_rules.hpp"

#include <sys/stat.h>

#include "platform/paths.hpp"

namespace vantle::app {
namespace {

// "/a/b" gives "/a", while "/a", "/" and a text without a "/" give "/". The view points into the
// argument, so it lasts no longer than that does.
std::string_view parentOf(std::string_view path) {
  size_t slash = path.rfind('/');
  if (slash == 0 || slash == std::string_view::npos) return "/";
  return path.substr(0, slash);
}

// Where the part of a path inside `root` begins.
size_t relativeStart(std::string_view root) { return root == "/" ? 1 : root.size() + 1; }

// A list does not judge its own root. The check also guards the substr calls: for root "/a" the
// relative part starts at 3, past the end of the path "/a", and substr would throw.
bool strictlyWithin(std::string_view path, std::string_view root) {
  return path != root && platform::isWithin(path, root);
}

// Whether `line` occurs in the text of an entry: its path, with a "/" after it for a folder.
bool occursIn(std::string_view path, bool isDir, std::string_view line) {
  if (path.find(line) != std::string_view::npos) return true;
  // The folder "/p/.git" lacks the last "/" of the line "/.git/", so the line is compared without
  // it, which saves building a longer string. "/" already ends in its slash. The line must not be
  // empty, which addContains sees to.
  return isDir && path != "/" && line.back() == '/' &&
         path.ends_with(line.substr(0, line.size() - 1));
}

// Whether the text of an entry starts with `prefix`.
bool startsWithText(std::string_view path, bool isDir, std::string_view prefix) {
  if (path.starts_with(prefix)) return true;
  // Covers the one case the plain test misses: the folder "/a/b" against the prefix "/a/b/", one
  // byte longer than the path.
  return isDir && path != "/" && prefix.size() == path.size() + 1 && prefix.back() == '/' &&
         prefix.starts_with(path);
}

// Whether `line` goes on below the folder at `folder`: it starts with the folder's text and is
// longer.
bool reachesBelow(std::string_view line, std::string_view folder) {
  // The text of "/" is one byte, not its path plus a "/", so the size sum below would be wrong for
  // it.
  if (folder == "/") return line.size() > 1 && line.front() == '/';
  // For the folder "/a", the line "/a/lo" reaches below. "/a/" does not, since it covers the
  // folder's whole contents, and "/abc" fails on the byte after "/a".
  return line.size() > folder.size() + 1 && line.starts_with(folder) && line[folder.size()] == '/';
}

IgnoreRule ruleOf(IgnoreRule::Kind kind, std::string pattern) {
  IgnoreRule rule;
  rule.kind = kind;
  rule.pattern = std::move(pattern);
  return rule;
}

std::string withoutTrailingSlashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

}  // namespace

std::string IgnoreRule::describe() const {
  switch (kind) {
    case Kind::prefix:
      return "blocklist-prefix \"" + pattern + "\"";
    case Kind::contains:
      return "blocklist-contains \"" + pattern + "\"";
    case Kind::pattern:
      return "\"" + pattern + "\" in the ignore list of " + list;
    case Kind::excludedPath:
      return "excluded path " + pattern;
    case Kind::cloudFolder:
      return "cloud folder " + pattern + " (turned off)";
  }
  return pattern;
}

// Rules are held once in rules_ and named elsewhere by index, which stays good while rules_ grows.
// An index is therefore taken from size() just before its rule is pushed.
IgnoreRules::IgnoreRules(const IgnoreListLines& lists) {
  for (const std::string& line : lists.prefixes) addPrefix(line);
  for (const std::string& line : lists.contains) addContains(line);
  for (const IgnoreListLines::Rooted& rooted : lists.patterns) {
    Rooted list{rooted.list, withoutTrailingSlashes(rooted.root), GitignoreList(rooted.lines), {}};
    for (const std::string& line : rooted.lines) {
      if (!GitignorePattern::parse(line)) {
        // One entry is kept for each line, because GitignoreList reports a match by line index.
        // Skipping the entry would shift all later lines to the wrong rule.
        list.rules.push_back(kNone);
        continue;
      }
      list.rules.push_back(rules_.size());
      IgnoreRule rule = ruleOf(IgnoreRule::Kind::pattern, line);
      rule.list = rooted.list;
      rule.root = list.root;
      rules_.push_back(std::move(rule));
    }
    // A list of nothing but blanks and comments has added no rules and is dropped, so it does not
    // make folder() ask for files to be judged.
    if (!list.patterns.empty()) lists_.push_back(std::move(list));
  }
  for (const std::string& given : lists.excludedPaths) {
    std::string path = withoutTrailingSlashes(given);
    // Excluding "/" itself is not accepted, nor is a relative path, which could not equal an
    // absolute one.
    if (path.empty() || path.front() != '/' || path == "/") continue;
    excluded_.emplace(path, rules_.size());
    // Lets folder() tell with one lookup whether a folder directly holds an excluded path.
    excludedParents_.emplace(parentOf(path));
    rules_.push_back(ruleOf(IgnoreRule::Kind::excludedPath, path));
  }
  for (const std::string& given : lists.cloudFoldersOff) {
    std::string path = withoutTrailingSlashes(given);
    if (path.empty() || path.front() != '/') continue;
    cloud_.push_back(rules_.size());
    rules_.push_back(ruleOf(IgnoreRule::Kind::cloudFolder, path));
  }
}

// Builds blocklists alone, turning names and paths into the same lines readStoredLists makes of
// the older keys: "/a/b" becomes "/a/b/" and "x" becomes "/x/". A name starting with "!" is no
// exception here, as its line starts with "/".
IgnoreRules::IgnoreRules(std::vector<std::string> folderNames,
                         std::vector<std::string> folderPaths) {
  for (const std::string& path : folderPaths) {
    std::string folder = withoutTrailingSlashes(path);
    if (folder.empty() || folder.front() != '/') continue;
    addPrefix(folder == "/" ? folder : folder + "/");
  }
  for (const std::string& name : folderNames) {
    if (!name.empty() && name.find('/') == std::string::npos) addContains("/" + name + "/");
  }
}

void IgnoreRules::addPrefix(std::string line) {
  // An empty prefix would match every path.
  if (line.empty()) return;
  prefixes_.push_back(rules_.size());
  rules_.push_back(ruleOf(IgnoreRule::Kind::prefix, std::move(line)));
}

void IgnoreRules::addContains(std::string line) {
  if (line.empty()) return;
  // Exceptions are kept apart from the blocking lines, so their place in the list does not matter:
  // one overrules lines before and after it. They get no rule, since they do not keep anything
  // out.
  if (line.front() == '!') {
    if (line.size() > 1) exceptions_.push_back(line.substr(1));
    return;
  }
  // A line ending in "/" can match a file only through a folder above it. Any other line may match
  // in the file's own name, so files must then be judged one by one.
  if (line.back() != '/') fileContains_ = true;
  contains_.push_back({line, rules_.size()});
  rules_.push_back(ruleOf(IgnoreRule::Kind::contains, std::move(line)));
}

bool IgnoreRules::containsMatch(std::string_view path, bool isDir) const {
  for (const ContainsLine& line : contains_) {
    if (occursIn(path, isDir, line.text)) return true;
  }
  return false;
}

// For an entry whose folder did not match: a new match has to end inside the last component, so
// the rest of the path need not be searched again.
bool IgnoreRules::containsMatchInName(std::string_view path, bool isDir) const {
  size_t nameStart = path.rfind('/') + 1;
  for (const ContainsLine& line : contains_) {
    std::string_view text = line.text;
    if (text.back() == '/') {
      // Only the "/" after a folder's name can end such a match inside the name.
      if (isDir && path.ends_with(text.substr(0, text.size() - 1))) return true;
      continue;
    }
    // A match must end in the name: start no earlier than its first byte less the line's length.
    size_t from = nameStart + 1 >= text.size() ? nameStart + 1 - text.size() : 0;
    if (path.find(text, from) != std::string_view::npos) return true;
  }
  return false;
}

// An exception counts wherever it occurs in the path: "!/keep/" also lets in "/keep/.git/x". The
// callers apply this to contains lines and not to prefixes, patterns or excluded paths.
bool IgnoreRules::rescued(std::string_view path, bool isDir) const {
  for (const std::string& exception : exceptions_) {
    if (occursIn(path, isDir, exception)) return true;
  }
  return false;
}

bool IgnoreRules::exceptionReachesBelow(std::string_view folderPath) const {
  // The exception's text up to one of its "/" is the end of the folder's path: the rest of it
  // may be found inside. The folder's own path must hold at least one byte of it.
  for (const std::string& exception : exceptions_) {
    // The search starts at 1 because a leading "/" would leave an empty text, which every path
    // ends with. For "/.git/hooks/" the slash at 5 gives "/.git", which opens "/p/.git"; the one
    // at 11 has nothing after it and ends the loop.
    for (size_t slash = exception.find('/', 1);
         slash != std::string::npos && slash + 1 < exception.size();
         slash = exception.find('/', slash + 1)) {
      if (folderPath.ends_with(std::string_view(exception).substr(0, slash))) return true;
    }
  }
  return false;
}

// Collects the rules that keep out the entry itself. For a folder that means excluded paths and
// patterns; blocklists leave the folder in and shut its contents, which closing() answers. With
// `first` it stops at one rule.
void IgnoreRules::hiding(std::string_view path, bool isDir, bool first,
                         std::vector<const IgnoreRule*>& out) const {
  // Records the rule and returns whether to stop, so it must come last in a condition, after the
  // match is certain.
  auto found = [&](size_t rule) {
    out.push_back(&rules_[rule]);
    return first;
  };
  if (!excluded_.empty()) {
    auto hit = excluded_.find(std::string(path));
    if (hit != excluded_.end() && found(hit->second)) return;
  }
  for (const Rooted& list : lists_) {
    if (!strictlyWithin(path, list.root)) continue;
    auto decision = list.patterns.decide(path.substr(relativeStart(list.root)), isDir);
    // Each list decides alone: an exception in one does not undo a pattern in another.
    if (decision && decision->ignored && list.rules[decision->line] != kNone &&
        found(list.rules[decision->line])) {
      return;
    }
  }
  if (isDir) return;
  if (containsMatch(path, false) && !rescued(path, false)) {
    for (const ContainsLine& line : contains_) {
      if (occursIn(path, false, line.text) && found(line.rule)) return;
    }
  }
  for (size_t rule : prefixes_) {
    if (path.starts_with(rules_[rule].pattern) && found(rule)) return;
  }
}

// Collects the rules that shut a folder's contents while the folder itself stays in.
void IgnoreRules::closing(std::string_view path, bool first,
                          std::vector<const IgnoreRule*>& out) const {
  auto found = [&](size_t rule) {
    out.push_back(&rules_[rule]);
    return first;
  };
  // With "/.git/" and "!/.git/hooks/", "/p/.git" must stay open or the walk would not get to
  // hooks. Its other entries still match "/.git/" and are kept out on their own.
  if (containsMatch(path, true) && !rescued(path, true) && !exceptionReachesBelow(path)) {
    for (const ContainsLine& line : contains_) {
      if (occursIn(path, true, line.text) && found(line.rule)) return;
    }
  }
  for (size_t rule : prefixes_) {
    if (startsWithText(path, true, rules_[rule].pattern) && found(rule)) return;
  }
  for (size_t rule : cloud_) {
    if (platform::isWithin(path, rules_[rule].pattern) && found(rule)) return;
  }
}

// Walks down from the top: for "/a/b/c" it judges "/a" and "/a/b" as folders to go through, then
// the entry. A "/" at the end asks about the contents instead. Without `first`, a prefix such as
// "/a/" is reported again at each level it covers.
std::vector<IgnoreRules::Exclusion> IgnoreRules::judgePath(std::string_view path, bool isDir,
                                                           bool first) const {
  std::vector<Exclusion> result;
  std::vector<const IgnoreRule*> found;
  bool contents = path.size() > 1 && path.back() == '/';
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  if (path.empty() || path.front() != '/') return result;
  auto record = [&](std::string_view at) {
    for (const IgnoreRule* rule : found) result.push_back({rule, std::string(at)});
    found.clear();
    return first && !result.empty();
  };
  auto judgeFolder = [&](std::string_view folder) {
    hiding(folder, true, first, found);
    // When one rule is enough, a folder already hidden need not be tested for being closed.
    if (!first || found.empty()) closing(folder, first, found);
    return record(folder);
  };
  for (size_t slash = path.find('/', 1); slash != std::string_view::npos;
       slash = path.find('/', slash + 1)) {
    if (judgeFolder(path.substr(0, slash))) return result;
  }
  if (contents) {
    // The contents are out if the folder is hidden or closed. So with the line "/.git/",
    // "/p/.git/" is out while the entry "/p/.git" is in.
    judgeFolder(path);
  } else if (path != "/") {
    hiding(path, isDir, first, found);
    record(path);
  }
  return result;
}

const IgnoreRule* IgnoreRules::excludes(std::string_view path) const {
  if (path.size() > 1 && path.back() == '/') return excludes(path, true);
  struct stat info {};
  // lstat does not follow links, so a link to a folder counts as a file, and so does a path that
  // cannot be read.
  bool isDir = ::lstat(std::string(path).c_str(), &info) == 0 && S_ISDIR(info.st_mode);
  return excludes(path, isDir);
}

const IgnoreRule* IgnoreRules::excludes(std::string_view path, bool isDir) const {
  // The rule returned is the one nearest the top of the path. It points into this object and lasts
  // as long as its rules do.
  auto found = judgePath(path, isDir, true);
  return found.empty() ? nullptr : found.front().rule;
}

std::vector<IgnoreRules::Exclusion> IgnoreRules::exclusions(std::string_view path,
                                                            bool isDir) const {
  return judgePath(path, isDir, false);
}

// Judges the folder itself without walking its parents, so an excluded path further up is not
// noticed. The answer is the same for all names.
const IgnoreRule* IgnoreRules::skipsInside(std::string_view folderPath,
                                           std::string_view name) const {
  (void)name;
  std::vector<const IgnoreRule*> found;
  hiding(folderPath, true, true, found);
  if (found.empty()) closing(folderPath, true, found);
  return found.empty() ? nullptr : found.front();
}

// Lists the matching lines even where a later exception in the same list lets the entry back in.
std::vector<const IgnoreRule*> IgnoreRules::patternsMatching(std::string_view list,
                                                             std::string_view path,
                                                             bool isDir) const {
  std::vector<const IgnoreRule*> found;
  for (const Rooted& rooted : lists_) {
    if (rooted.list != list || !strictlyWithin(path, rooted.root)) continue;
    for (size_t line :
         rooted.patterns.linesMatching(path.substr(relativeStart(rooted.root)), isDir)) {
      if (rooted.rules[line] != kNone) found.push_back(&rules_[rooted.rules[line]]);
    }
  }
  return found;
}

// Works out once what can affect the folder's direct entries, so that judge() can skip the rest.
// `judgedIn` says the caller knows the folder is open. The result points into this object, which
// must stay in place while it is used.
IgnoreRules::Folder IgnoreRules::folder(std::string_view folderPath, bool judgedIn) const {
  Folder folder;
  folder.rules_ = this;
  if (!judgedIn && skipsInside(folderPath, {})) {
    folder.closed_ = true;
    folder.judgesFiles_ = true;
    return folder;
  }
  // Not closed, so a blocking line that matches it was overruled by an exception that reaches
  // below: its entries are judged by that line too.
  folder.matchedContains_ = !exceptions_.empty() && containsMatch(folderPath, true);
  // A prefix that covers the whole folder has closed it already, so what is left to note is one
  // that starts deeper.
  for (size_t rule : prefixes_) {
    if (reachesBelow(rules_[rule].pattern, folderPath)) folder.prefixesBelow_ = true;
  }
  folder.excludedHere_ =
      !excludedParents_.empty() && excludedParents_.count(std::string(folderPath)) > 0;
  for (size_t rule : cloud_) {
    if (parentOf(rules_[rule].pattern) == folderPath) folder.cloudHere_ = true;
  }
  for (const Rooted& list : lists_) {
    // The root itself counts here, as its entries are inside the list.
    if (platform::isWithin(folderPath, list.root)) {
      // The offset includes the slash after the root: for "/h" it is 3, which leaves "a" of
      // "/h/a".
      folder.lists_.push_back({&list.patterns, relativeStart(list.root)});
    }
  }
  // Cloud folders are left out because they affect folders and not files.
  folder.judgesFiles_ = fileContains_ || folder.matchedContains_ || folder.prefixesBelow_ ||
                        folder.excludedHere_ || !folder.lists_.empty();
  return folder;
}

// `path` must be a direct entry of the folder this was made for, since the flags hold for that
// level alone. "out" drops the entry; "closed" keeps a folder but shuts its contents.
IgnoreRules::Folder::Verdict IgnoreRules::Folder::judge(std::string_view path, bool isDir) const {
  if (!rules_) return Verdict::in;
  if (closed_) return Verdict::out;
  const IgnoreRules& rules = *rules_;
  if (excludedHere_ && rules.excluded_.count(std::string(path)) > 0) return Verdict::out;
  for (const List& list : lists_) {
    auto decision = list.patterns->decide(path.substr(list.rootLength), isDir);
    if (decision && decision->ignored) return Verdict::out;
  }
  // If the folder matched, its entries contain the same text and need no search of their names.
  if (!rules.contains_.empty() && (matchedContains_ || rules.containsMatchInName(path, isDir)) &&
      !rules.rescued(path, isDir)) {
    if (!isDir) return Verdict::out;
    // A folder an exception reaches into goes on to the checks below, where a prefix or a cloud
    // folder can still close it.
    if (!rules.exceptionReachesBelow(path)) return Verdict::closed;
  }
  if (prefixesBelow_) {
    for (size_t rule : rules.prefixes_) {
      if (startsWithText(path, isDir, rules.rules_[rule].pattern)) {
        return isDir ? Verdict::closed : Verdict::out;
      }
    }
  }
  if (cloudHere_ && isDir) {
    for (size_t rule : rules.cloud_) {
      // Equality is enough, because the walk does not go below a closed folder.
      if (rules.rules_[rule].pattern == path) return Verdict::closed;
    }
  }
  return Verdict::in;
}

}  // namespace vantle::app
