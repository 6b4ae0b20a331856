/*
 * Judges a path's drive by the device number stat() gives and remembers the verdict per device
 * until the process ends. onFastDrive tries the file system's type first, then whether the path
 * shares a disk with /, and only then the sysfs attributes, so a spinning startup disk still
 * counts as fast. A device that no test marks as slow is fast.
 */
#include "platform/drive_speed.hpp"

#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>

#include <climits>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <unordered_map>

namespace vantle::platform {
namespace {

// The first character of a sysfs attribute, or nothing.
char attribute(const std::string& path) {
  std::ifstream file(path);
  char first = 0;
  file.get(first);
  return file ? first : 0;
}

}  // namespace

bool isRemoteFileSystem(long type) {
  // Where long has 32 bits, a type such as 0xFF534D42 arrives negative; the cast lets it match its
  // case.
  switch (static_cast<unsigned long>(type)) {
    case 0x6969:      // NFS
    case 0x517B:      // SMB
    case 0xFF534D42:  // CIFS
    case 0xFE534D42:  // SMB2
    case 0x65735546:  // FUSE
    case 0x00C36400:  // Ceph
    case 0x5346414F:  // AFS
    case 0x01021997:  // 9P
    case 0x73757245:  // Coda
    case 0x47504653:  // GPFS
    case 0x013111A8:  // IBRIX
    case 0x0BD00BD0:  // Lustre
      return true;
    default:
      return false;
  }
}

std::string diskOf(unsigned major, unsigned minor, const std::string& sysfsRoot) {
  std::string device =
      sysfsRoot + "/dev/block/" + std::to_string(major) + ":" + std::to_string(minor);
  // A partition has a `partition` attribute; its disk is the folder above it.
  std::string disk = attribute(device + "/partition") != 0 ? device + "/.." : device;
  char resolved[PATH_MAX];
  // realpath follows the sysfs link before it applies "..": 8:1 may lead to .../sda/sda1 and from
  // there to .../sda, while cutting the text would give dev/block.
  if (::realpath(disk.c_str(), resolved) == nullptr) return {};
  return resolved;
}

bool isSlowBlockDevice(unsigned major, unsigned minor, const std::string& sysfsRoot) {
  std::string disk = diskOf(major, minor, sysfsRoot);
  if (disk.empty()) return false;
  return attribute(disk + "/removable") == '1' || attribute(disk + "/queue/rotational") == '1';
}

bool onFastDrive(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return true;
  static std::mutex lock;
  static std::unordered_map<dev_t, bool> judged;
  {
    std::lock_guard guard(lock);
    auto known = judged.find(info.st_dev);
    if (known != judged.end()) return known->second;
  }
  bool fast = true;
  struct statfs system {};
  struct stat root {};
  if (::statfs(path.c_str(), &system) == 0 && isRemoteFileSystem(system.f_type)) {
    fast = false;
  } else if (major(info.st_dev) != 0 && ::stat("/", &root) == 0 &&
             (info.st_dev == root.st_dev ||
              diskOf(major(info.st_dev), minor(info.st_dev)) ==
                  diskOf(major(root.st_dev), minor(root.st_dev)))) {
    fast = true;
  } else if (major(info.st_dev) != 0 && isSlowBlockDevice(major(info.st_dev), minor(info.st_dev))) {
    fast = false;
  }
  // The lock is free during the lookups, so two threads may judge one device at once; emplace
  // keeps the first verdict stored.
  std::lock_guard guard(lock);
  judged.emplace(info.st_dev, fast);
  return fast;
}

}  // namespace vantle::platform
