// Opening the file a download names.
#include "app/fileserver/served_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "app/index/index_store.hpp"

namespace vantle::app::fileserver {
namespace {

// Decides whether a path from a client may be opened, and names the file in the download's header.
// The path's text is checked first, then the index store is asked, the file is opened, and the
// store is asked again about the path the kernel gives for the descriptor. Size and tag come from
// that same descriptor, so they describe the file opened even if another takes its path meanwhile.
bool served(const IndexStore& store, const std::string& path) {
  auto scope = store.scopeHolding(path);
  return scope && store.enabled(*scope) && store.contains(path);
}

}  // namespace

bool isPlainAbsolutePath(const std::string& path) {
  if (path.size() < 2 || path.front() != '/' || path.back() == '/') return false;
  if (path.find('\0') != std::string::npos) return false;
  size_t start = 1;
  // "/a/b" gives "a" (1 to 2), then "b" (3 to 4), and start becomes 5, past the size. "/a//b"
  // gives an empty part at 3 and is refused.
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    std::string_view part(path.data() + start, end - start);
    if (part.empty() || part == "." || part == "..") return false;
    start = end + 1;
  }
  return true;
}

std::string attachmentDisposition(const std::string& path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  static constexpr std::string_view kPlain = "!#$&+-.^_`|~";
  std::string text = "attachment; filename*=UTF-8''";
  for (unsigned char c : path.substr(path.rfind('/') + 1)) {
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                 kPlain.find(static_cast<char>(c)) != std::string_view::npos;
    if (plain) {
      text.push_back(static_cast<char>(c));
    } else {
      // A space (0x20) becomes %20; a character of several UTF-8 bytes gets one such triple for
      // each byte.
      text.append({'%', kHex[c >> 4], kHex[c & 15]});
    }
  }
  return text;
}

std::variant<ServedFile, Refusal> openServedFile(const IndexStore& store, const std::string& path) {
  if (!isPlainAbsolutePath(path)) return Refusal::badPath;
  if (!served(store, path)) return Refusal::notServed;
  // O_NONBLOCK: a FIFO put in the file's place must not hold the server's thread.
  platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
  if (!fd) return Refusal::notServed;
  struct stat facts {};
  if (::fstat(fd.get(), &facts) != 0 || !S_ISREG(facts.st_mode)) return Refusal::notServed;
  std::error_code error;
  auto resolved = std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fd.get()), error);
  // For a file unlinked since the open, the kernel's text ends in " (deleted)", and the store is
  // asked about that text.
  if (error || !served(store, resolved.string())) return Refusal::notServed;
  int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags >= 0) ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);
  ServedFile file;
  file.size = static_cast<uint64_t>(facts.st_size);
  // Appended piece by piece: GCC 12 warns wrongly (-Wrestrict) about "\"" + std::string.
  file.etag = "\"";
  // Inode 12, size 5 and a time of 100 s and 7 ns give "12-5-100.7", quotes included.
  file.etag.append(std::to_string(facts.st_ino)).append("-");
  file.etag.append(std::to_string(facts.st_size)).append("-");
  file.etag.append(std::to_string(facts.st_mtim.tv_sec)).append(".");
  file.etag.append(std::to_string(facts.st_mtim.tv_nsec)).append("\"");
  file.fd = std::move(fd);
  return file;
}

}  // namespace vantle::app::fileserver
