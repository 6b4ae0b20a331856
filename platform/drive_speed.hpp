// Whether a file lies on a drive that answers reads in well under a millisecond: an internal
// disk or a fast SSD. Network file systems, FUSE mounts (sshfs, cloud drives), removable drives
// (USB sticks and disks) and spinning disks count as slow, from what the kernel says of them:
// the file system's type, and the block device's `removable` and `queue/rotational` in sysfs.
// Nothing is read from the drive itself, so asking never waits on a slow one.
#pragma once

#include <sys/types.h>

#include <string>

namespace vantle::platform {

// Whether a file system of this statfs type is one whose reads travel over a network or through
// a program in user space.
bool isRemoteFileSystem(long type);

// Whether the block device `major:minor` is removable or spins, as the sysfs folder `sysfsRoot`
// (normally /sys) describes it; a partition is judged by the disk that holds it. A device sysfs
// does not know (a virtual file system) is not.
bool isSlowBlockDevice(unsigned major, unsigned minor, const std::string& sysfsRoot = "/sys");

// The sysfs folder of the disk that holds the block device `major:minor` (the device itself, or
// for a partition its disk), made canonical; empty when sysfs does not know it.
std::string diskOf(unsigned major, unsigned minor, const std::string& sysfsRoot = "/sys");

// Whether the file or folder at `path` is on a fast drive. The startup disk (the one that holds
// /) always is: its files are the user's own, whatever the disk, and virtual machines' disks
// often say they spin when they do not. Each drive is judged once and remembered. A path that
// cannot be looked at counts as fast: reading it fails quickly.
bool onFastDrive(const std::string& path);

}  // namespace vantle::platform
