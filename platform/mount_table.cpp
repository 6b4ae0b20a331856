// The mount table, and which mounts are a user's drives.
#include "platform/mount_table.hpp"

#include <algorithm>
#include <iterator>

#include "platform/paths.hpp"
#include "platform/text_file.hpp"

namespace vantle::platform {
namespace {

// The kernel's virtual file systems, and the FUSE gateways a desktop or container runtime mounts
// for its own use (the gvfs and document-portal folders under /run/user, lxcfs).
constexpr std::string_view kVirtualTypes[] = {
    "anon_inodefs", "aufs",       "autofs",    "binder",          "binfmt_misc",
    "bpf",          "cgroup",     "cgroup2",   "configfs",        "debugfs",
    "devpts",       "devtmpfs",   "efivarfs",  "fuse.gvfsd-fuse", "fuse.lxcfs",
    "fuse.portal",  "fusectl",    "hugetlbfs", "mqueue",          "nsfs",
    "overlay",      "pipefs",     "proc",      "pstore",          "ramfs",
    "rpc_pipefs",   "securityfs", "selinuxfs", "sockfs",          "sysfs",
    "tmpfs",        "tracefs"};

// File systems that reach another computer. Cloud mounts (rclone and the like) are not here:
// they are cloud folders, not drives.
constexpr std::string_view kNetworkTypes[] = {
    "afs",         "ceph",           "cifs",       "davfs",     "fuse.curlftpfs", "fuse.davfs",
    "fuse.davfs2", "fuse.glusterfs", "fuse.sshfs", "glusterfs", "ncpfs",          "nfs",
    "nfs4",        "smb3",           "smbfs",      "sshfs"};

template <size_t N>
bool listed(const std::string_view (&list)[N], std::string_view type) {
  return std::find(std::begin(list), std::end(list), type) != std::end(list);
}

// One field with the kernel's octal escapes ("\040") decoded; a backslash that does not start
// three octal digits stays as it is.
std::string decoded(std::string_view field) {
  std::string out;
  out.reserve(field.size());
  for (size_t i = 0; i < field.size(); ++i) {
    auto octal = [&](size_t at) {
      return at < field.size() && field[at] >= '0' && field[at] <= '7';
    };
    if (field[i] == '\\' && octal(i + 1) && octal(i + 2) && octal(i + 3)) {
      int value = (field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0');
      if (value <= 0xFF) {
        out.push_back(static_cast<char>(value));
        i += 3;
        continue;
      }
    }
    out.push_back(field[i]);
  }
  return out;
}

std::vector<std::string_view> fieldsOf(std::string_view line) {
  std::vector<std::string_view> fields;
  size_t at = 0;
  while (at < line.size()) {
    while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
    size_t end = at;
    while (end < line.size() && line[end] != ' ' && line[end] != '\t') ++end;
    if (end > at) fields.push_back(line.substr(at, end - at));
    at = end;
  }
  return fields;
}

}  // namespace

std::vector<Mount> parseMountTable(std::string_view text) {
  std::vector<Mount> mounts;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::vector<std::string_view> fields = fieldsOf(text.substr(start, end - start));
    start = end + 1;
    // Six fixed fields, the optional ones, the "-", then type and source (the file system's
    // options may be missing on some kernels).
    if (fields.size() < 9) continue;
    auto separator = std::find(fields.begin() + 6, fields.end(), std::string_view("-"));
    if (separator == fields.end() || fields.end() - separator < 3) continue;
    Mount mount;
    mount.mountPoint = decoded(fields[4]);
    if (mount.mountPoint.empty() || mount.mountPoint.front() != '/') continue;
    mount.options = decoded(fields[5]);
    mount.type = decoded(separator[1]);
    mount.source = decoded(separator[2]);
    mounts.push_back(std::move(mount));
  }
  return mounts;
}

std::vector<Mount> readMountTable(const std::string& file) {
  return parseMountTable(readFileBytesIfAny(file).value_or(""));
}

bool isVirtualFileSystem(std::string_view type) { return listed(kVirtualTypes, type); }

bool isNetworkFileSystem(std::string_view type) { return listed(kNetworkTypes, type); }

bool isUserDrive(const Mount& mount) {
  if (mount.mountPoint == "/" || isVirtualFileSystem(mount.type)) return false;
  if (isNetworkFileSystem(mount.type)) return true;
  const std::string& where = mount.mountPoint;
  // The folders that hold the mounts (/media, /media/<user>, /run/media/<user>) are not drives
  // themselves; what is mounted inside them is.
  bool belowMedia = isWithin(where, "/media") && where != "/media";
  bool belowRunMedia = isWithin(where, "/run/media") &&
                       where.find('/', std::string_view("/run/media/").size()) != std::string::npos;
  return belowMedia || belowRunMedia || isWithin(where, "/mnt");
}

}  // namespace vantle::platform
