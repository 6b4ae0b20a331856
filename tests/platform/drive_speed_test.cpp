// What counts as a slow drive: remote and user-space file systems, and removable or spinning
// block devices as sysfs describes them (a fake sysfs tree here).
#include "platform/drive_speed.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tests/support/sandbox.hpp"

namespace vantle::platform {
namespace drive_speed_test {
namespace {

TEST(DriveSpeedTest, RemoteAndUserSpaceFileSystemsAreSlow) {
  for (long type : {0x6969L, 0x65735546L, 0xFF534D42L, 0xFE534D42L}) {
    EXPECT_TRUE(isRemoteFileSystem(type)) << std::hex << type;
  }
  // ext4, btrfs, xfs, tmpfs, overlay.
  for (long type : {0xEF53L, 0x9123683EL, 0x58465342L, 0x01021994L, 0x794C7630L}) {
    EXPECT_FALSE(isRemoteFileSystem(type)) << std::hex << type;
  }
}

TEST(DriveSpeedTest, RemovableAndSpinningDisksAreSlowAndTheirPartitionsToo) {
  vantle::testing::Sandbox sandbox;
  std::string sys = sandbox.root + "/sys";
  // A disk in sysfs: its device folder, linked from /sys/dev/block/MAJOR:MINOR, with its
  // partitions inside it.
  auto disk = [&](const std::string& name, const std::string& numbers, char removable,
                  char rotational) {
    std::string folder = sys + "/devices/" + name;
    std::filesystem::create_directories(folder + "/queue");
    std::ofstream(folder + "/removable") << removable << "\n";
    std::ofstream(folder + "/queue/rotational") << rotational << "\n";
    std::filesystem::create_directories(sys + "/dev/block");
    std::filesystem::create_directory_symlink(folder, sys + "/dev/block/" + numbers);
    return folder;
  };
  auto partition = [&](const std::string& diskFolder, const std::string& name,
                       const std::string& numbers) {
    std::string folder = diskFolder + "/" + name;
    std::filesystem::create_directories(folder);
    std::ofstream(folder + "/partition") << "1\n";
    std::filesystem::create_directory_symlink(folder, sys + "/dev/block/" + numbers);
  };
  partition(disk("nvme0n1", "259:0", '0', '0'), "nvme0n1p1", "259:1");
  partition(disk("sdb", "8:16", '1', '0'), "sdb1", "8:17");
  disk("sda", "8:0", '0', '1');
  EXPECT_FALSE(isSlowBlockDevice(259, 0, sys));
  EXPECT_FALSE(isSlowBlockDevice(259, 1, sys));
  EXPECT_TRUE(isSlowBlockDevice(8, 16, sys));
  EXPECT_TRUE(isSlowBlockDevice(8, 17, sys));
  EXPECT_TRUE(isSlowBlockDevice(8, 0, sys));
  // Unknown to sysfs: not slow.
  EXPECT_FALSE(isSlowBlockDevice(7, 3, sys));
  // A partition's disk is the disk's own folder.
  EXPECT_EQ(diskOf(8, 17, sys), diskOf(8, 16, sys));
  EXPECT_NE(diskOf(8, 17, sys), diskOf(8, 0, sys));
  EXPECT_EQ(diskOf(7, 3, sys), "");
}

TEST(DriveSpeedTest, TheStartupDiskIsFast) {
  EXPECT_TRUE(onFastDrive("/"));
}

TEST(DriveSpeedTest, APathThatCannotBeLookedAtCountsAsFast) {
  EXPECT_TRUE(onFastDrive("/nonexistent/path/for/a/test"));
}

}  // namespace
}  // namespace drive_speed_test
}  // namespace vantle::platform
