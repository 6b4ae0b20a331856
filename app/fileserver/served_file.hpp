// The file a download asks for, opened only when it is one this computer lets its paired
// computers have: an indexed file of a scope that is on.
//
// The path a client sends is hostile. It must be absolute and plain (no "." or ".." part, no
// empty part, no NUL); its last part is opened with O_NOFOLLOW, so a link is never followed there;
// and the path the open descriptor stands for, as the kernel tells it, must again be inside a
// scope that is on and in the index: a link among the folders above cannot lead out of the
// scopes either. Only regular files are served.
#pragma once

#include <cstdint>
#include <string>
#include <variant>

#include "platform/unique_fd.hpp"

namespace vantle::app {
class IndexStore;
}

namespace vantle::app::fileserver {

struct ServedFile {
  platform::UniqueFd fd;
  uint64_t size = 0;
  // Changes whenever the file's content may have: its inode, size and modification time.
  std::string etag;
};

// Why a path is refused, each answered with its own status.
enum class Refusal { badPath, notServed };

// The open file, or why it is refused. A missing file, a folder, a file outside the scopes and
// one the index does not hold are all `notServed`, so that the answer tells a client nothing
// about what lies outside what it may have.
std::variant<ServedFile, Refusal> openServedFile(const IndexStore& store, const std::string& path);

// Whether `path` is absolute and has no ".", ".." or empty part and no NUL.
bool isPlainAbsolutePath(const std::string& path);

// The Content-Disposition of a download of `path`: an attachment named by the path's last part,
// as filename*=UTF-8''NAME with every byte but the few RFC 8187 leaves plain percent-encoded, so
// that no name can end the header's value or add a parameter to it.
std::string attachmentDisposition(const std::string& path);

}  // namespace vantle::app::fileserver
