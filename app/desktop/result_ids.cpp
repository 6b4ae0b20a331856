// The ids of the desktop's results.
#include "app/desktop/result_ids.hpp"

namespace vantle::app {

std::string ResultIds::idFor(const std::string& path) {
  std::lock_guard lock(mutex_);
  // A path asked for again keeps its place in order_, so it is forgotten by when its id was made,
  // not by its last use.
  if (auto known = ids_.find(path); known != ids_.end()) return known->second;
  std::string id = "vantle-" + std::to_string(next_++);
  paths_.emplace(id, path);
  ids_.emplace(path, id);
  order_.push_back(id);
  while (order_.size() > capacity_) {
    auto oldest = paths_.find(order_.front());
    // The path is read through oldest, so this entry goes before paths_ drops it.
    ids_.erase(oldest->second);
    paths_.erase(oldest);
    order_.pop_front();
  }
  return id;
}

std::optional<std::string> ResultIds::pathOf(std::string_view id) const {
  std::lock_guard lock(mutex_);
  auto found = paths_.find(std::string(id));
  if (found == paths_.end()) return std::nullopt;
  return found->second;
}

}  // namespace vantle::app
