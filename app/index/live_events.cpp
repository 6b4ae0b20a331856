// The live watch's events applied to the index.
#include "app/index/live_events.hpp"

#include <set>
#include <string>

#include "platform/event_flags.hpp"

namespace vantle::app {

// Sorts a batch of events into folders to walk again and paths to refresh, drops repeats, then
// runs the walks first and the refreshes after them, in order of first arrival.
void applyFileEvents(IndexStore& store, const std::vector<platform::FileEvent>& events) {
  std::set<std::string> rescans;
  std::vector<std::string> refreshes;
  std::set<std::string> seen;
  for (const platform::FileEvent& event : events) {
    const uint32_t renamedFolder = platform::kEventRenamed | platform::kEventIsDir;
    if ((event.flags & platform::kEventMustScan) != 0 ||
        (event.flags & renamedFolder) == renamedFolder) {
      rescans.insert(event.path);
    } else if (seen.insert(event.path).second) {
      refreshes.push_back(event.path);
    }
  }
  for (const std::string& path : rescans) store.rescan(path);
  for (const std::string& path : refreshes) {
    // When a path's events put it in both lists, the walk alone is done.
    if (!rescans.count(path)) store.refresh(path);
  }
}

}  // namespace vantle::app
