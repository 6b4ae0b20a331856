// The ignore lists as the preferences file keeps them: reading them into the rules in force, and
// changing their lines.
//
// Keys (see docs/platform.md):
// - "ignoreLists": an object of scope lists, "home" or a scope's path to its pattern lines;
// - "blocklistPrefix" and "blocklistContains": the global blocklists. Until one is first changed,
//   it comes from the older keys, "ignoredFolders" (folder paths, each read as the path with a
//   "/" after it) and "ignoredFolderNames" (names, each read as "/name/"), else the defaults;
//   the first change writes the new key and drops the older one;
// - "excludedPaths": single paths kept out;
// - "disabledCloudFolders": the cloud folders turned off, which the cloud answer keeps.
#pragma once

#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "app/rules/ignore_rules.hpp"

namespace vantle::app {

// The folders the default rules name.
struct RuleFolders {
  std::string home;
  std::string cacheHome;
  std::string dataHome;
  std::string stateHome;
  // This user's, with `home` as the home folder.
  static RuleFolders forHome(const std::string& home);
};

enum class ListKind { patterns, prefix, contains };

// One list that `ignore add` and `remove` change.
struct ListId {
  ListKind kind = ListKind::patterns;
  std::string key;  // patterns: "home" or the scope's path
  // "home", the scope's path, "blocklist-prefix" or "blocklist-contains".
  std::string name() const;

  static ListId scopeList(std::string key);
  static ListId blocklistPrefix();
  static ListId blocklistContains();
};

// Every list as the preferences hold it, the defaults put in for what they lack.
struct StoredLists {
  std::map<std::string, std::vector<std::string>> patterns;
  std::vector<std::string> prefixes;
  bool prefixesAreDefaults = false;
  std::vector<std::string> contains;
  bool containsAreDefaults = false;
  std::vector<std::string> excludedPaths;
  std::vector<std::string> cloudFoldersOff;

  const std::vector<std::string>& lines(const ListId& list) const;
};

StoredLists readStoredLists(const nlohmann::json& preferences, const RuleFolders& folders);
// The rules of the lists: the "home" list rooted at the home folder, any other at its path.
IgnoreRules rulesOf(const StoredLists& lists, const RuleFolders& folders);
// The rules in force for a preferences file; a missing or damaged one gives the defaults.
IgnoreRules loadIgnoreRules(const std::string& preferencesFile, const RuleFolders& folders);

// Why a line cannot go into a list of this kind, or nothing.
std::optional<std::string> refusedLine(ListKind kind, const std::string& line);

// A change to the lists, made in one write.
struct IgnoreChange {
  struct Lines {
    ListId list;
    std::vector<std::string> add;     // appended in order, skipping lines already there
    std::vector<std::string> remove;  // each must be there
  };
  std::vector<Lines> lines;
  std::vector<std::string> exclude;         // paths added to the excluded paths
  std::vector<std::string> dropExcluded;    // paths taken out of them
  std::vector<std::string> cloudFoldersOn;  // cloud folders turned back on
};

// What a change did.
struct ChangeOutcome {
  std::vector<std::string> added;
  std::vector<std::string> alreadyThere;
  std::vector<std::string> removed;
  std::vector<std::string> excluded;
  std::vector<std::string> alreadyExcluded;
};

// Applies `change` to the preferences object. Returns the reason it is refused (a line that
// cannot go into its list, one to remove that is not there, a key holding something other than
// what it should); the object may then be half changed and must not be written.
std::optional<std::string> applyIgnoreChange(nlohmann::json& preferences,
                                             const RuleFolders& folders, const IgnoreChange& change,
                                             ChangeOutcome* outcome);

// Lines as a person reads them in an answer: "a", "b".
std::string quoted(const std::vector<std::string>& lines);

}  // namespace vantle::app
