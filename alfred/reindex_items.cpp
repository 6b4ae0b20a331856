// `alfred reindex`: the scopes and drives to reindex, and the walk in progress.
#include "alfred/reindex_items.hpp"

#include <sys/stat.h>

#include <vector>

#include "alfred/alfred_send.hpp"
#include "alfred/alfred_text.hpp"
#include "platform/clock.hpp"
#include "platform/paths.hpp"

namespace vantle::alfred {
namespace {

// A status answer holds scopes and drives in the same shape where the items need it.
struct Target {
  std::string name;
  std::string reindexValue;  // the "reindex" variable: a scope's raw value, a drive's path
  bool indexing = false;
  int64_t count = 0;
  int64_t operationCount = 0;
};

// The choice travels in the "reindex" variable while "arg" stays empty, so a later step tells
// "all", "cancel", a scope's raw value and a drive's path apart by that one variable. With no
// "valid" member the launcher treats the item as actionable.
Json reindexItem(const std::string& title, const std::string& subtitle, const std::string& value) {
  return {
      {"title", title}, {"subtitle", subtitle}, {"arg", ""}, {"variables", {{"reindex", value}}}};
}

// stat follows links, so a link that leads nowhere counts as absent, and so does a path that
// cannot be examined for another reason, such as a missing permission.
bool pathExists(const std::string& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0;
}

}  // namespace

// The keys must match the raw values in the status answer letter for letter. A scope whose raw
// value is not here still gets its item, only without an icon.
std::map<std::string, std::string> scopeIconPaths(const std::string& home) {
  return {{"home", home},
          {"library", home + "/Library"},
          {"applications", "/Applications"},
          {"system", "/System"},
          {"root", "/"},
          {"cloud", home + "/Library/CloudStorage"}};
}

// Clock, home folder and disk all come in as arguments, so the same input gives the same document.
// The items go in a fixed order: the running walk, everything, the scopes, then the drives.
ReindexDocument reindexDocument(const link::VantleResponse& status, const std::string& home,
                                double now, const std::function<bool(const std::string&)>& exists) {
  // These pointers borrow from `status`, so they must not outlive it; the finished items hold
  // copies.
  std::vector<const link::VantleScopeStatus*> scopes;
  if (status.scopes) {
    for (const auto& scope : *status.scopes) {
      if (scope.enabled) scopes.push_back(&scope);
    }
  }
  std::vector<const link::VantleVolumeStatus*> volumes;
  if (status.volumes) {
    for (const auto& volume : *status.volumes) {
      if (volume.enabled && exists(volume.path)) volumes.push_back(&volume);
    }
  }

  // Doubles as the sign that a walk is running: both the stop item and the rerun below depend on
  // it.
  std::string indexingNames;
  int64_t indexingCount = 0;
  // Generic because scopes and drives are different types with the same members here. A target
  // without an operation count adds its name and 0: Home at 12000 and Cloud with none give "Home,
  // Cloud" and 12000.
  auto noteIndexing = [&](const auto& target) {
    if (!target.indexing) return;
    if (!indexingNames.empty()) indexingNames.append(", ");
    indexingNames.append(target.name);
    indexingCount += target.operationCount.value_or(0);
  };
  for (const auto* scope : scopes) noteIndexing(*scope);
  for (const auto* volume : volumes) noteIndexing(*volume);

  Json items = Json::array();
  if (!indexingNames.empty()) {
    items.push_back(reindexItem("Reindexing " + indexingNames,
                                groupDigits(indexingCount) + " files so far, ↩ to stop", "cancel"));
  }
  // Only enabled scopes count towards the total; the drives' files are left out, as the subtitle
  // speaks of scopes.
  int64_t total = 0;
  for (const auto* scope : scopes) total += scope->count;
  items.push_back(reindexItem(
      "Reindex everything",
      groupDigits(total) + " files in " + std::to_string(scopes.size()) + " scopes", "all"));
  std::map<std::string, std::string> icons = scopeIconPaths(home);
  for (const auto* scope : scopes) {
    std::string subtitle = groupDigits(scope->count) + " files";
    // A scope without an index time shows its count alone. With 1234 files indexed 7300 seconds
    // ago, the subtitle reads "1234 files, indexed 2 hours ago".
    if (scope->lastIndexedAt) {
      subtitle.append(", indexed ").append(relativeTime(*scope->lastIndexedAt, now));
    }
    Json item = reindexItem("Reindex " + scope->name, subtitle, scope->rawValue);
    auto icon = icons.find(scope->rawValue);
    if (icon != icons.end()) item["icon"] = {{"type", "fileicon"}, {"path", icon->second}};
    items.push_back(std::move(item));
  }
  for (const auto* volume : volumes) {
    Json item =
        reindexItem("Reindex " + volume->name,
                    volume->path + ", " + groupDigits(volume->count) + " files", volume->path);
    item["icon"] = {{"type", "fileicon"}, {"path", volume->path}};
    items.push_back(std::move(item));
  }

  Json extra = {{"skipknowledge", true}};
  // While a walk runs, the launcher asks again every half second, so the count moves.
  if (!indexingNames.empty()) extra["rerun"] = 0.5;
  return {std::move(items), std::move(extra)};
}

void alfredReindex() {
  link::VantleRequest request;
  request.command = link::VantleCommand::status;
  auto response = alfredSend(request);
  // alfredSend has already printed the failure document, and a second one would make the output
  // unreadable as JSON.
  if (!response) return;
  ReindexDocument document =
      reindexDocument(*response, platform::homeFolder(), platform::wallClockSeconds(), pathExists);
  printItems(document.items, document.extra);
}

}  // namespace vantle::alfred
