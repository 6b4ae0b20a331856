// The live watch's events applied to the index, as the app does after each read of the watch.
#pragma once

#include <vector>

#include "app/index/index_store.hpp"
#include "platform/file_watch.hpp"

namespace vantle::app {

// Brings the index in line with the paths of `events`: each path is looked at once, however
// many events it had. A folder whose changes the watch did not follow (must-scan), or one that
// arrived by a rename and may have taken another's place, is walked afresh; any other path is
// refreshed, which takes in a file's new facts and labels as well as what came and went.
void applyFileEvents(IndexStore& store, const std::vector<platform::FileEvent>& events);

}  // namespace vantle::app
