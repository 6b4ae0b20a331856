// The ids the desktop's search panes know results by. A desktop hands an id back to have it
// described or opened, and whatever sends it is another program on the bus: an id must not let
// it name any path it likes. So the ids are opaque tokens ("vantle-" and a number) that stand for
// paths this app handed out, and only the latest ones are kept: a bounded map, the oldest
// forgotten first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace vantle::app {

// Safe to use from several threads at once.
class ResultIds {
 public:
  static constexpr size_t kDefaultCapacity = 1000;

  ResultIds() = default;
  explicit ResultIds(size_t capacity) : capacity_(capacity) {}

  // The id that stands for `path`: the one it was given before while that is still kept, else a
  // new one, which may make the oldest forgotten.
  std::string idFor(const std::string& path);

  // The path an id stands for; none for an id never handed out or forgotten since.
  std::optional<std::string> pathOf(std::string_view id) const;

 private:
  mutable std::mutex mutex_;
  size_t capacity_ = kDefaultCapacity;
  uint64_t next_ = 1;
  std::unordered_map<std::string, std::string> paths_;  // id -> path
  std::unordered_map<std::string, std::string> ids_;    // path -> id
  std::deque<std::string> order_;                       // ids, oldest first
};

}  // namespace vantle::app
