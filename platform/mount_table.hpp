// The mount table: what is mounted where, read from a file in the format of /proc/self/mountinfo,
// and which of those mounts are drives a user plugged in or mounted (removable and network
// drives), as opposed to the system's own disks and the kernel's virtual file systems.
//
// A mountinfo line reads
//   36 35 98:0 /mnt1 /mnt/parent rw,noatime master:1 - ext3 /dev/root rw,errors=continue
// mount id, parent id, device, root within the file system, mount point, mount options, any
// number of optional fields ended by a lone "-", then the file-system type, the source and the
// file system's own options. The kernel writes a space, tab, newline or backslash inside a path
// as a backslash and three octal digits ("\040" for a space).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vantle::platform {

struct Mount {
  std::string mountPoint;  // absolute, escapes decoded
  std::string type;        // "ext4", "nfs4", "fuse.sshfs"...
  std::string source;      // "/dev/sdb1", "server:/export", "remote:"; escapes decoded
  std::string options;     // the mount's own options: "rw,nosuid,relatime"
};

// The mounts listed in a mountinfo text, in order. Lines that do not have that form are skipped.
std::vector<Mount> parseMountTable(std::string_view text);

// The mounts in a mountinfo file; none when it cannot be read.
std::vector<Mount> readMountTable(const std::string& file);

// Whether the type is one of the kernel's virtual file systems (proc, sysfs, cgroup, tmpfs,
// devpts, overlay and the like) or a desktop's virtual FUSE gateway: nothing there is a user's
// file on a disk, so neither the drives list nor a walk of the whole disk goes into them.
bool isVirtualFileSystem(std::string_view type);

// Whether the type is a file system that reaches another computer over the network (nfs, cifs,
// sshfs, davfs...).
bool isNetworkFileSystem(std::string_view type);

// Whether the mount is a drive the user plugs in or mounts: a network file system anywhere but
// at "/", or any file system that is not virtual mounted below /media or /run/media (where the
// desktop mounts removable drives) or at or below /mnt (where people mount things by hand).
bool isUserDrive(const Mount& mount);

}  // namespace vantle::platform
