// The labels people put on files, read from their extended attributes: the tags of
// `user.xdg.tags` (comma-separated, where Linux file managers keep them) and the author of
// `user.dublincore.creator`.
//
// Linux has no call that reads an attribute relative to a folder's descriptor (getxattrat came
// with 6.13, after Debian 12's kernel), so each file is looked up by its path: one llistxattr,
// which for most files says there is nothing, and an lgetxattr only for the attributes it lists.
// A symbolic link's own attributes are read, never its target's.
//
// The values are whatever anyone wrote: each is kept to kMostLabelBytes (tags cut after the last
// whole tag that fits), bytes that are not UTF-8 are kept as they are, and trailing zero bytes,
// which some programs write as a C string's end, are dropped.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vantle::platform {

inline constexpr const char* kTagsAttribute = "user.xdg.tags";
inline constexpr const char* kAuthorAttribute = "user.dublincore.creator";
inline constexpr size_t kMostLabelBytes = 4096;
// "false" asks search tools to leave the file's contents out of their indexes.
inline constexpr const char* kRobotsIndexAttribute = "user.xdg.robots.index";

struct FileLabels {
  std::string tags;
  std::string author;
  bool operator==(const FileLabels&) const = default;
};

// The labels of the entry at the absolute `path` (of any length): 0, or the errno of the failed
// listing (ENOENT when it is gone), the labels then empty. A file system without extended
// attributes, or an attribute that cannot be read (no permission), gives empty labels and 0.
int readFileLabels(const std::string& path, FileLabels& labels);

// The same for the entry `name` of the folder open as `folderFd`, whose absolute path is `path`:
// looked up by `path` while it is short enough for one lookup, else through the descriptor.
int readFileLabelsAt(int folderFd, const char* name, const std::string& path, FileLabels& labels);

// `value` as a label of `attribute` keeps it: cut to kMostLabelBytes and without trailing zeros.
std::string keptLabel(std::string_view attribute, std::string_view value);

// Whether the entry at `path` asks to be left out of content indexes (its robots attribute
// says "false", in any case, spaces and a trailing zero aside).
bool keptOutOfIndexes(const std::string& path);

}  // namespace vantle::platform
