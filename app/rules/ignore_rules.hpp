// What the index leaves out, and why.
//
// Five kinds of rule, from five lists:
// - blocklist-prefix: absolute path prefixes, compared as text ("/home/me/.cache/").
// - blocklist-contains: text found anywhere in a path ("/.git/", "node_modules"); a line starting
//   with "!" is an exception: a path that holds its text is let in.
// - ignore lists: gitignore-style patterns relative to a scope's folder ("*.log", "/build").
// - excluded paths: one path each, with everything inside it.
// - cloud folders turned off: everything inside them.
//
// The blocklists never hide a folder itself, only what is inside it, so the `.git` folder of a
// project is still found while its thousands of internal files are not: a folder is judged by its
// path with a "/" after it, and a match keeps the walk out of it. A file they match is left out.
// The other three hide what they name, as git does for a pattern.
//
// The walk judges each entry by the rules that match that entry; what is inside a folder it does
// not go into is out without being looked at. Checking a single path (a live change, `explain`)
// gives the same answer by judging each folder above it first, from the top down.
//
// An exception of blocklist-contains lets the walk into a folder that a blocking line matches only
// when the exception's text occurs in the folder's path, or begins in it and goes on below:
// "!node_modules/keep" opens node_modules to find keep, "!keep" alone does not.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "app/rules/gitignore_pattern.hpp"

namespace vantle::app {

struct IgnoreRule {
  enum class Kind {
    prefix,        // a blocklist-prefix line
    contains,      // a blocklist-contains line
    pattern,       // a line of a scope's ignore list
    excludedPath,  // a path excluded by itself
    cloudFolder,   // a cloud folder turned off
  };
  Kind kind = Kind::prefix;
  std::string pattern;  // the line as written, or the path
  std::string list;     // for a pattern: the list's name ("home", or a scope's path)
  std::string root;     // for a pattern: the folder its list is relative to

  // How the rule reads in a report: `blocklist-contains "/.git/"`, `"*.log" in the ignore list
  // of home`, `excluded path /home/me/x`, `cloud folder /home/me/Dropbox (turned off)`.
  std::string describe() const;
};

// The lists the rules are made from, as the preferences keep them.
struct IgnoreListLines {
  struct Rooted {
    std::string list;  // "home", or the scope's path
    std::string root;  // the folder the patterns are relative to
    std::vector<std::string> lines;
  };
  std::vector<std::string> prefixes;
  std::vector<std::string> contains;
  std::vector<Rooted> patterns;
  std::vector<std::string> excludedPaths;
  std::vector<std::string> cloudFoldersOff;
};

class IgnoreRules {
 public:
  IgnoreRules() = default;
  explicit IgnoreRules(const IgnoreListLines& lists);
  // Rules as the older preferences kept them: folder names whose contents are left out wherever
  // they are (blocklist-contains "/name/"), and folders whose contents are left out
  // (blocklist-prefix "path/").
  IgnoreRules(std::vector<std::string> folderNames, std::vector<std::string> folderPaths);

  // A rule that keeps `path` out, judging the folders above it first (the outermost rule is
  // reported), or nullptr. Without `isDir` the disk says whether it is a folder (a path that does
  // not exist is judged as a file). A path ending in "/" asks about what is inside that folder.
  const IgnoreRule* excludes(std::string_view path) const;
  const IgnoreRule* excludes(std::string_view path, bool isDir) const;

  // Every rule that keeps `path` out, outermost first, with the path each one matches: a folder
  // above `path` (what is inside it is out) or `path` itself.
  struct Exclusion {
    const IgnoreRule* rule;
    std::string at;
  };
  std::vector<Exclusion> exclusions(std::string_view path, bool isDir) const;

  // The rule that keeps the walk out of the folder `folderPath` (whose last component is `name`),
  // judged on that folder alone, or nullptr.
  const IgnoreRule* skipsInside(std::string_view folderPath, std::string_view name) const;

  // The lines of the ignore list `list` that keep `path` out by themselves (exceptions aside).
  std::vector<const IgnoreRule*> patternsMatching(std::string_view list, std::string_view path,
                                                  bool isDir) const;
  // The blocklist-contains exceptions, without their "!".
  const std::vector<std::string>& containsExceptions() const { return exceptions_; }

  // What the walk knows about the entries of one folder, worked out once as it lists the folder.
  // Used by one thread at a time; it points into the rules, which must outlive it.
  class Folder {
   public:
    enum class Verdict {
      in,      // indexed, and a folder is walked
      closed,  // a folder that is indexed but not walked
      out,     // not indexed
    };
    // The verdict on the entry at `path`, a child of the folder.
    Verdict judge(std::string_view path, bool isDir) const;
    // False when no rule can leave a file of this folder out: the walk then judges only its
    // subfolders.
    bool judgesFiles() const { return judgesFiles_; }

   private:
    friend class IgnoreRules;
    struct List {
      const GitignoreList* patterns;
      size_t rootLength;  // the characters of a path before its part relative to the list
    };
    const IgnoreRules* rules_ = nullptr;
    bool closed_ = false;           // the folder's own rules keep everything in it out
    bool matchedContains_ = false;  // a blocking line matches the folder; exceptions opened it
    bool prefixesBelow_ = false;    // a blocklist-prefix line reaches inside the folder
    bool excludedHere_ = false;     // an excluded path is a child of the folder
    bool cloudHere_ = false;        // a cloud folder turned off is a child of the folder
    bool judgesFiles_ = false;
    std::vector<List> lists_;
  };
  // `judgedIn`: the walk went into the folder because the folder above it judged it `in` with
  // these rules, so its own rules need no second look (the walk's start is not judged so).
  Folder folder(std::string_view folderPath, bool judgedIn = false) const;

  // Every rule, for listing.
  const std::vector<IgnoreRule>& rules() const { return rules_; }

 private:
  struct Rooted {
    std::string list;
    std::string root;
    GitignoreList patterns;
    std::vector<size_t> rules;  // the rule of each line; kNone for lines that match nothing
  };
  struct ContainsLine {
    std::string text;
    size_t rule;
  };
  static constexpr size_t kNone = static_cast<size_t>(-1);

  void addPrefix(std::string line);
  void addContains(std::string line);
  // Appends to `out` the rules that hide the entry at `path` itself; stops after one with `first`.
  void hiding(std::string_view path, bool isDir, bool first,
              std::vector<const IgnoreRule*>& out) const;
  // Appends the rules that keep the walk out of the folder at `path` beyond those that hide it.
  void closing(std::string_view path, bool first, std::vector<const IgnoreRule*>& out) const;
  std::vector<Exclusion> judgePath(std::string_view path, bool isDir, bool first) const;

  bool containsMatch(std::string_view path, bool isDir) const;
  // containsMatch for a child of a folder that no blocking line matches: only matches that take
  // in some of the child's name can count.
  bool containsMatchInName(std::string_view path, bool isDir) const;
  bool rescued(std::string_view path, bool isDir) const;
  bool exceptionReachesBelow(std::string_view folderPath) const;

  std::vector<IgnoreRule> rules_;
  std::vector<ContainsLine> contains_;
  bool fileContains_ = false;  // a blocking line that can match a file (not ending in "/")
  std::vector<std::string> exceptions_;
  std::vector<size_t> prefixes_;
  std::vector<size_t> cloud_;
  std::unordered_map<std::string, size_t> excluded_;
  std::unordered_set<std::string> excludedParents_;
  std::vector<Rooted> lists_;
};

}  // namespace vantle::app
