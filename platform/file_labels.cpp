// Labels from extended attributes.
#include "platform/file_labels.hpp"

#include <sys/xattr.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <memory>

#include "platform/directory_listing.hpp"

namespace vantle::platform {
namespace {

// The largest value Linux lets an attribute hold.
constexpr size_t kLargestValue = 65536;

// Reads `attribute` of `path` into `value`, kept as a label; empty when it cannot be read.
void readLabel(const char* path, const char* attribute, std::string& value) {
  char small[kMostLabelBytes];
  ssize_t got = ::lgetxattr(path, attribute, small, sizeof small);
  if (got >= 0) {
    value = keptLabel(attribute, std::string_view(small, static_cast<size_t>(got)));
    return;
  }
  value.clear();
  if (errno != ERANGE) return;  // gone meanwhile, or not ours to read
  // Longer than a label is kept: read whole, since a value cannot be read in part.
  auto whole = std::make_unique<char[]>(kLargestValue);
  got = ::lgetxattr(path, attribute, whole.get(), kLargestValue);
  if (got >= 0) value = keptLabel(attribute, std::string_view(whole.get(), size_t(got)));
}

// Whether the NUL-separated attribute names in `names` hold `name`.
bool lists(std::string_view names, std::string_view name) {
  while (!names.empty()) {
    size_t end = names.find('\0');
    if (names.substr(0, end) == name) return true;
    if (end == std::string_view::npos) return false;
    names.remove_prefix(end + 1);
  }
  return false;
}

int readLabelsAt(const char* path, FileLabels& labels) {
  labels = FileLabels{};
  // Most files have no attribute at all, or only one or two short ones.
  char small[1024];
  std::unique_ptr<char[]> large;
  std::string_view names;
  ssize_t got = ::llistxattr(path, small, sizeof small);
  if (got >= 0) {
    names = std::string_view(small, static_cast<size_t>(got));
  } else if (errno == ENOTSUP) {
    return 0;
  } else if (errno != ERANGE) {
    return errno;
  } else {
    // A list that long grows no further than the kernel's bound on a list.
    large = std::make_unique<char[]>(kLargestValue);
    got = ::llistxattr(path, large.get(), kLargestValue);
    if (got < 0) return errno == ENOTSUP ? 0 : errno;
    names = std::string_view(large.get(), static_cast<size_t>(got));
  }
  if (lists(names, kTagsAttribute)) readLabel(path, kTagsAttribute, labels.tags);
  if (lists(names, kAuthorAttribute)) readLabel(path, kAuthorAttribute, labels.author);
  return 0;
}

}  // namespace

std::string keptLabel(std::string_view attribute, std::string_view value) {
  while (!value.empty() && value.back() == '\0') value.remove_suffix(1);
  if (value.size() <= kMostLabelBytes) return std::string(value);
  value = value.substr(0, kMostLabelBytes);
  // A tag cut in two would be a tag nobody gave.
  if (attribute == kTagsAttribute) {
    size_t comma = value.rfind(',');
    value = value.substr(0, comma == std::string_view::npos ? 0 : comma);
  }
  return std::string(value);
}

int readFileLabelsAt(int folderFd, const char* name, const std::string& path, FileLabels& labels) {
  // A whole path is the quicker lookup: through /proc it costs half as much again.
  if (path.size() < PATH_MAX) return readLabelsAt(path.c_str(), labels);
  std::string shorter = "/proc/self/fd/" + std::to_string(folderFd) + "/" + name;
  if (shorter.size() >= PATH_MAX) {
    labels = FileLabels{};
    return ENAMETOOLONG;
  }
  return readLabelsAt(shorter.c_str(), labels);
}

int readFileLabels(const std::string& path, FileLabels& labels) {
  if (path.size() < PATH_MAX) return readLabelsAt(path.c_str(), labels);
  // Too long for one lookup: the folder above, opened a part at a time.
  labels = FileLabels{};
  size_t slash = path.rfind('/');
  OpenedFolder parent = openFolder(path.substr(0, slash));
  if (!parent.fd) return parent.error;
  return readFileLabelsAt(parent.fd.get(), path.c_str() + slash + 1, path, labels);
}

bool keptOutOfIndexes(const std::string& path) {
  char value[16];
  ssize_t length = ::lgetxattr(path.c_str(), kRobotsIndexAttribute, value, sizeof value);
  if (length <= 0) return false;
  std::string_view text(value, static_cast<size_t>(length));
  while (!text.empty() && (text.back() == '\0' || text.back() == ' ' || text.back() == '\n')) {
    text.remove_suffix(1);
  }
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  if (text.size() != 5) return false;
  for (size_t i = 0; i < 5; ++i) {
    if ((text[i] | 0x20) != "false"[i]) return false;
  }
  return true;
}

}  // namespace vantle::platform
