// Answers to status and recents requests.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <set>

#include "app/answers/answers.hpp"
#include "app/answers/opened_files.hpp"
#include "app/answers/recent_files.hpp"
#include "app/content/content_service.hpp"
#include "app/drives/everything_index.hpp"
#include "app/drives/volumes.hpp"
#include "platform/directory_listing.hpp"

namespace vantle::app {
namespace {

// How many files recents lists when the request sets no maxResults.
constexpr int64_t kDefaultRecents = 50;

// Rounds to one decimal: 12.34 becomes "12.3s".
std::string secondsText(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1fs", seconds);
  return text;
}

// The lines about a scope's folders whose entries are missing: those read again shortly, for want
// of descriptors or memory, and those that failed otherwise, each with the error of the first.
std::string unreadText(const std::vector<UnreadFolder>& unread) {
  std::string text;
  // Two passes over the same folders, one for each kind of error, so that there are at most two
  // lines and the one to be tried again comes first.
  for (bool passing : {true, false}) {
    int64_t count = 0;
    int error = 0;
    for (const UnreadFolder& folder : unread) {
      if (platform::isPassingListingError(folder.error) != passing) continue;
      // The count goes up for each folder of this kind, but only the first one sets the error that
      // the line shows.
      if (count++ == 0) error = folder.error;
    }
    if (count == 0) continue;
    text += "  " + groupedNumber(count) + (count == 1 ? " folder" : " folders") +
            " could not be read (" + std::strerror(error) + ")" +
            (passing ? ", trying again" : "") + "\n";
  }
  return text;
}

// The content index's line: what it holds, what it has still to read, and its size on disk.
std::string contentText(AppContext& app) {
  // No content service and a service without a status yet are different cases: the first reads as
  // off, the second as starting.
  if (!app.content) return "Content index: off (vantle-content is not installed beside the app)";
  auto status = app.content->status();
  if (!status) return "Content index: starting";
  auto files = [](uint64_t count) {
    return groupedNumber(static_cast<int64_t>(count)) + (count == 1 ? " file" : " files");
  };
  // In thousands, as sizes are counted everywhere; a small index in kB rather than "0.0 MB".
  char onDisk[32];
  // The unit changes at a million bytes: 45,300 bytes shows as "45 kB" and 2,340,000 as "2.3 MB".
  if (status->bytes < 1'000'000) {
    std::snprintf(onDisk, sizeof onDisk, "%.0f kB", static_cast<double>(status->bytes) / 1e3);
  } else {
    std::snprintf(onDisk, sizeof onDisk, "%.1f MB", static_cast<double>(status->bytes) / 1e6);
  }
  std::string text = "Content index: " + files(status->indexed) + " indexed, " +
                     groupedNumber(static_cast<int64_t>(status->waiting)) + " waiting, " +
                     groupedNumber(static_cast<int64_t>(status->skipped)) + " skipped, " +
                     groupedNumber(static_cast<int64_t>(status->failed)) + " failed, " + onDisk +
                     " on disk";
  if (status->syncing) text += "; taking in the files of the scopes";
  if (status->onBattery) text += "; paused while on battery";
  return text;
}

}  // namespace

// Gathers the folder scopes, the drives, Everything and the content index into one report, while
// filling the response fields from the same values. The report's first line needs the overall
// state, so it is made last and put in front.
link::VantleResponse answerStatus(AppContext& app) {
  link::VantleResponse response;
  // Both lists exist from the start, so a response without folder scopes or drives carries empty
  // lists and not absent ones.
  response.scopes.emplace();
  response.volumes.emplace();
  response.indexCount = app.store.entryCount();

  bool indexing = false;
  std::string report;
  std::string walkingNames;
  std::vector<ScopeDefinition> definitions = app.store.scopes();
  for (size_t i = 0; i < definitions.size(); ++i) {
    const ScopeDefinition& definition = definitions[i];
    // Skips by continue rather than by filtering the list first: i has to stay the position among
    // all scopes, since the store's calls below take it.
    if (definition.kind != ScopeKind::folder) continue;
    const link::VantleScopeStatus& scope =
        response.scopes->emplace_back(app.store.scopeStatus(i, /*report=*/true));
    // One running walk is enough to make the whole app "indexing", so the flag is only ever turned
    // on.
    indexing = indexing || scope.indexing;
    // A folder scope is named by its path already; say it once.
    report.append(scope.name);
    if (scope.rawValue != definition.path) report.append(" (").append(scope.rawValue).append(")");
    report.append(": ").append(definition.path).append("\n  ");
    // For a missing folder this line takes the place of the count, the time and the unread
    // folders. Its status is already in the response by then.
    if (app.store.missing(i)) {
      report +=
          "missing: " + definition.path + " is not there; it is indexed again when it comes back\n";
      continue;
    }
    // An operation count is present while entries are being counted, and it replaces the total.
    // The scope's name is kept for the operation field, joined by commas when several walks run.
    if (scope.operationCount) {
      report += "indexing: " + groupedNumber(*scope.operationCount) + " entries so far";
      walkingNames += (walkingNames.empty() ? "" : ", ") + scope.name;
    } else {
      report += groupedNumber(scope.count) + " entries";
    }
    // During a first walk there is no earlier time to show, and "not indexed yet" would contradict
    // the progress just printed, so neither is added.
    if (scope.lastIndexedAt) {
      report += ", last indexed " + localTimeText(*scope.lastIndexedAt, "%Y-%m-%d %H:%M:%S");
      if (auto took = app.store.lastWalkSeconds(i)) report += " in " + secondsText(*took);
    } else if (!scope.operationCount) {
      report += ", not indexed yet";
    }
    report += "\n";
    report += unreadText(app.store.unreadFolders(i));
  }
  // The drives' statuses come as one list, which replaces the empty one made above.
  if (app.volumes) {
    response.volumes = app.volumes->statuses(/*report=*/true);
    for (const link::VantleVolumeStatus& volume : *response.volumes) {
      indexing = indexing || volume.indexing;
      report.append(volume.name).append(" (drive): ").append(volume.path).append("\n  ");
      // Being off is tested first, so a drive that is off shows no count even if its status has
      // one.
      if (!volume.enabled) {
        report.append("off");
      } else if (volume.operationCount) {
        report += "indexing: " + groupedNumber(*volume.operationCount) + " entries so far";
        walkingNames += (walkingNames.empty() ? "" : ", ") + volume.name;
      } else {
        report += groupedNumber(volume.count) + " entries";
      }
      if (volume.following == "unplugged") report.append(", not plugged in");
      report += "\n";
    }
  }
  if (app.everything) {
    EverythingIndex& everything = *app.everything;
    response.everything = everything.state();
    // The total is asked for in these two states only; in any other, everythingCount stays unset
    // and the line below gives the state alone.
    if (*response.everything == "ready" || *response.everything == "indexing") {
      response.everythingCount = everything.count();
    }
    response.everythingWalked = everything.walked();
    report += "Everything: " + *response.everything;
    // The progress of a walk comes before the total, so the line shows one number even when both
    // are known.
    if (response.everythingWalked) {
      report += ", " + groupedNumber(*response.everythingWalked) + " entries so far";
    } else if (response.everythingCount) {
      report += ", " + groupedNumber(*response.everythingCount) + " entries";
    }
    report += "\n";
  }
  report += contentText(app) + "\n";
  // Only folder scopes and drives decide this; a walk of Everything shows in its own line and
  // leaves the state "idle".
  response.state = indexing ? "indexing" : "idle";
  if (!walkingNames.empty()) response.operation = "indexing " + walkingNames;

  std::string head = "vantle-app " + app.version + ": " + *response.state + ", " +
                     groupedNumber(*response.indexCount) + " entries\n";
  std::string live = "Live updates: " + groupedNumber(static_cast<int64_t>(app.watchedFolders())) +
                     " folders watched";
  // ENOSPC from inotify means the limit on watches is used up. Its usual text speaks of a full
  // device, which would mislead, so the setting to raise is named instead.
  if (size_t unwatched = app.unwatchedFolders(); unwatched > 0) {
    int error = app.unwatchedError();
    live += ", " + groupedNumber(static_cast<int64_t>(unwatched)) + " could not be watched (" +
            (error == ENOSPC ? std::string("raise fs.inotify.max_user_watches")
                             : std::string(std::strerror(error))) +
            ")";
  }
  response.status = head + report + live;
  return response;
}

// Merges two sources by time, drops repeated paths, and then lets the files opened through the app
// go in front. The limit applies to each step, so the answer is cut after sorting and not before.
link::VantleResponse answerRecents(AppContext& app, const link::VantleRequest& request) {
  int64_t wanted = request.maxResults.value_or(kDefaultRecents);
  if (wanted < 1) return failure("maxResults must be 1 or more");
  // Asking for more than 10,000 is not an error but is cut to that: 50,000 gives 10,000, while 0
  // was refused above.
  auto limit = static_cast<size_t>(std::min<int64_t>(wanted, 10000));
  // What changed while the app ran, and what the desktop says was used, newest first.
  std::vector<Change> recent = app.store.changes().recent(limit);
  for (RecentFile& file : desktopRecentFiles()) {
    struct stat info {};
    // Files that are gone are left out. lstat looks at the link itself, so a symbolic link whose
    // target is missing is still listed, and a link to a folder does not count as a folder.
    if (::lstat(file.path.c_str(), &info) != 0) continue;
    recent.push_back(
        Change{file.time, std::move(file.path), Change::Kind::modified, S_ISDIR(info.st_mode)});
  }
  // Newest first. The sort is stable, so at equal times the app's own changes stay ahead of the
  // desktop's entries, which were added after them.
  std::stable_sort(recent.begin(), recent.end(),
                   [](const Change& a, const Change& b) { return a.time > b.time; });
  link::VantleResponse response;
  response.results.emplace();
  std::set<std::string> listed;
  for (Change& change : recent) {
    if (response.results->size() >= limit) break;
    // The list is sorted by now, so the first entry for a path is its newest and later ones are
    // dropped. The set keeps its own copy, which is why the path can be moved out below.
    if (!listed.insert(change.path).second) continue;
    // Ranks start at 1 and follow the results kept, so a dropped duplicate leaves no gap.
    auto rank = static_cast<int64_t>(response.results->size()) + 1;
    response.results->push_back(
        link::VantleSearchResult{std::move(change.path), change.isDir, 0, 0, rank});
  }
  // What was opened through the app comes first.
  response.results =
      openedFirst(app.openedFiles.existing(limit), std::move(*response.results), limit);
  return response;
}

}  // namespace vantle::app
