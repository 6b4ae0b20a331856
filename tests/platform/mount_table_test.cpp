// The mount table: mountinfo lines read into mounts, and which mounts are a user's drives.
#include "platform/mount_table.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "tests/support/sandbox.hpp"

namespace vantle::platform {
namespace mount_table_test {
namespace {

// Each mount as one line, so that a failure shows which field differs.
std::vector<std::string> described(const std::vector<Mount>& mounts) {
  std::vector<std::string> lines;
  for (const Mount& mount : mounts) {
    lines.push_back(mount.mountPoint + " | " + mount.type + " | " + mount.source + " | " +
                    mount.options);
  }
  return lines;
}

// No optional field, one, two; escaped spaces, a tab and a backslash; a line cut short; a line
// whose file-system options are missing.
constexpr const char* kTable =
    "22 27 0:21 / /sys rw,nosuid - sysfs sysfs rw\n"
    "27 1 254:0 / / rw,relatime shared:1 - ext4 /dev/vda1 rw,errors=remount-ro\n"
    "80 27 8:17 / /media/ana/My\\040Passport rw,nosuid,nodev shared:300 master:2 - exfat "
    "/dev/sdb1 rw,uid=1000\n"
    "81 27 0:50 / /mnt/tab\\011and\\134slash rw - nfs4 nas:/export/a\\040b rw,addr=10.0.0.2\n"
    "82 27 0:51 / /half rw - ext4\n"
    "83 27 0:52 / /no/super rw - fuse.sshfs me@host:\n"
    "garbage\n"
    "\n"
    "84 27 0:53 / /run/media/ana/USB\\040STICK rw - vfat /dev/sdc1 rw";

TEST(MountTable, ReadsFieldsAroundTheOptionalOnesAndDecodesEscapes) {
  std::vector<std::string> expected = {
      "/sys | sysfs | sysfs | rw,nosuid",
      "/ | ext4 | /dev/vda1 | rw,relatime",
      "/media/ana/My Passport | exfat | /dev/sdb1 | rw,nosuid,nodev",
      "/mnt/tab\tand\\slash | nfs4 | nas:/export/a b | rw",
      "/no/super | fuse.sshfs | me@host: | rw",
      "/run/media/ana/USB STICK | vfat | /dev/sdc1 | rw",
  };
  EXPECT_EQ(described(parseMountTable(kTable)), expected);
}

TEST(MountTable, ABackslashThatStartsNoOctalEscapeIsKept) {
  auto mounts = parseMountTable("1 1 0:1 / /a\\9b\\04 rw - ext4 /dev/x\\400 rw\n");
  ASSERT_EQ(mounts.size(), 1u);
  EXPECT_EQ(mounts[0].mountPoint, "/a\\9b\\04");
  EXPECT_EQ(mounts[0].source, "/dev/x\\400");  // above 0377: not a byte
}

TEST(MountTable, ReadsAFileAndNothingWhenThereIsNone) {
  testing::Sandbox sandbox;
  const std::string file = sandbox.root + "/mountinfo";
  std::ofstream(file) << kTable;
  EXPECT_EQ(readMountTable(file).size(), 6u);
  EXPECT_TRUE(readMountTable(sandbox.root + "/missing").empty());
  // The kernel's own table: files under /proc report no size, and must still be read whole.
  bool root = false;
  for (const Mount& mount : readMountTable("/proc/self/mountinfo")) root |= mount.mountPoint == "/";
  EXPECT_TRUE(root);
}

TEST(MountTable, TellsVirtualAndNetworkFileSystems) {
  for (const char* type : {"proc", "sysfs", "cgroup", "cgroup2", "tmpfs", "devpts", "overlay",
                           "devtmpfs", "fuse.gvfsd-fuse", "fuse.portal"}) {
    EXPECT_TRUE(isVirtualFileSystem(type)) << type;
    EXPECT_FALSE(isNetworkFileSystem(type)) << type;
  }
  for (const char* type : {"ext4", "btrfs", "vfat", "exfat", "nfs", "fuse.rclone", ""}) {
    EXPECT_FALSE(isVirtualFileSystem(type)) << type;
  }
  for (const char* type : {"nfs", "nfs4", "cifs", "smb3", "sshfs", "fuse.sshfs", "davfs"}) {
    EXPECT_TRUE(isNetworkFileSystem(type)) << type;
  }
  for (const char* type : {"ext4", "fuse.rclone", "fuse", ""}) {
    EXPECT_FALSE(isNetworkFileSystem(type)) << type;
  }
}

TEST(MountTable, UserDrivesAreRemovableMountedByHandOrOnTheNetwork) {
  struct Case {
    Mount mount;
    bool drive;
  };
  for (const Case& c : std::vector<Case>{
           {{"/media/ana/My Passport", "exfat", "/dev/sdb1", "rw"}, true},
           {{"/media/usb0", "vfat", "/dev/sdc1", "rw"}, true},
           {{"/run/media/ana/STICK", "vfat", "/dev/sdc1", "rw"}, true},
           {{"/mnt", "ext4", "/dev/sdd1", "rw"}, true},
           {{"/mnt/backup/disk", "btrfs", "/dev/sdd2", "rw"}, true},
           {{"/home/ana/nas", "nfs4", "nas:/export", "rw"}, true},
           {{"/srv/share", "cifs", "//nas/share", "rw"}, true},
           {{"/home/ana/remote", "fuse.sshfs", "ana@host:", "rw"}, true},
           // The folders that hold drives, the system's own disks, and virtual file systems even
           // where drives go.
           {{"/media", "ext4", "/dev/vda2", "rw"}, false},
           {{"/run/media/ana", "tmpfs", "tmpfs", "rw"}, false},
           {{"/run/media/ana", "ext4", "/dev/sdc1", "rw"}, false},
           {{"/", "ext4", "/dev/vda1", "rw"}, false},
           {{"/", "nfs", "server:/root", "rw"}, false},
           {{"/home", "ext4", "/dev/vda3", "rw"}, false},
           {{"/boot/efi", "vfat", "/dev/vda15", "rw"}, false},
           {{"/mnt/sandbox/tools", "tmpfs", "none", "ro"}, false},
           {{"/media/ana/iso", "overlay", "overlay", "rw"}, false},
           {{"/mnter", "ext4", "/dev/sde1", "rw"}, false},
           {{"/home/ana/gdrive", "fuse.rclone", "gdrive:", "rw"}, false},
           {{"/run/user/1000/gvfs", "fuse.gvfsd-fuse", "gvfsd-fuse", "rw"}, false},
       }) {
    EXPECT_EQ(isUserDrive(c.mount), c.drive) << c.mount.mountPoint << " " << c.mount.type;
  }
}

}  // namespace
}  // namespace mount_table_test
}  // namespace vantle::platform
