/*
 * Holds the two settings objects posix_spawn takes, each initialised by its constructor and
 * destroyed with its owner. One carries the signal state and optional process group. The other
 * records descriptor actions, which the child carries out in the order they were added, so a later
 * call acts on what earlier ones left.
 */
#include "platform/child_start.hpp"

#include <signal.h>

namespace vantle::platform {

ChildAttributes::ChildAttributes(bool ownGroup) {
  posix_spawnattr_init(&attributes_);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attributes_, &none);
  // SIGKILL and SIGSTOP among them are at their defaults anyway.
  sigset_t all;
  sigfillset(&all);
  posix_spawnattr_setsigdefault(&attributes_, &all);
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  if (ownGroup) {
    posix_spawnattr_setpgroup(&attributes_, 0);
    flags |= POSIX_SPAWN_SETPGROUP;
  }
  // The values set above take effect only for the flags named here; group 0 means the child's own
  // process id.
  posix_spawnattr_setflags(&attributes_, flags);
}

ChildAttributes::~ChildAttributes() { posix_spawnattr_destroy(&attributes_); }

ChildDescriptors::ChildDescriptors() { posix_spawn_file_actions_init(&actions_); }

ChildDescriptors::~ChildDescriptors() { posix_spawn_file_actions_destroy(&actions_); }

ChildDescriptors& ChildDescriptors::give(int fd, int target) {
  posix_spawn_file_actions_adddup2(&actions_, fd, target);
  return *this;
}

ChildDescriptors& ChildDescriptors::nothing(int target, int flags) {
  posix_spawn_file_actions_addopen(&actions_, target, "/dev/null", flags, 0);
  return *this;
}

ChildDescriptors& ChildDescriptors::closeFrom(int lowest) {
  posix_spawn_file_actions_addclosefrom_np(&actions_, lowest);
  return *this;
}

}  // namespace vantle::platform
