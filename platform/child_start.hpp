// How the children this system starts begin, for posix_spawn.
//
// A child starts with no signal blocked and every signal at its default, whatever its parent
// blocks or ignores: the app blocks its stop signals for its signal descriptor and ignores
// SIGPIPE, the MCP server ignores SIGPIPE, and an ignored signal would stay ignored across exec.
// Its descriptors are only those the file actions give it: every descriptor of ours is opened
// close-on-exec.
#pragma once

#include <spawn.h>

namespace vantle::platform {

class ChildAttributes {
 public:
  // With `ownGroup`, the child leads a process group of its own, so that a kill of the group
  // reaches whatever it starts too.
  explicit ChildAttributes(bool ownGroup = false);
  ~ChildAttributes();
  ChildAttributes(const ChildAttributes&) = delete;
  ChildAttributes& operator=(const ChildAttributes&) = delete;

  const posix_spawnattr_t* get() const { return &attributes_; }

 private:
  posix_spawnattr_t attributes_;
};

// The child's descriptors, set in the order asked.
class ChildDescriptors {
 public:
  ChildDescriptors();
  ~ChildDescriptors();
  ChildDescriptors(const ChildDescriptors&) = delete;
  ChildDescriptors& operator=(const ChildDescriptors&) = delete;

  // The child's `target` is our `fd`.
  ChildDescriptors& give(int fd, int target);
  // The child's `target` is the null device, opened with `flags` (O_RDONLY, O_WRONLY).
  ChildDescriptors& nothing(int target, int flags);
  // Closes the child's descriptors from `lowest` on.
  ChildDescriptors& closeFrom(int lowest);

  const posix_spawn_file_actions_t* get() const { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
};

}  // namespace vantle::platform
