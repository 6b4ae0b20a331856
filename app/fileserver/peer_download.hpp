// Downloads of another computer's indexed files into this computer's cache, over the pinned
// HTTPS of the file server with the secret that pairing gave.
//
// The copy of NAME:/a/b.txt is FOLDER/NAME/a/b.txt. It is written to ".b.txt.partial" beside it
// and renamed when whole; the ETag the download started with is kept in ".b.txt.etag". A
// download that broke off leaves both, and the next one asks only for the rest (Range, with
// If-Range so that a file changed meanwhile comes whole instead of being spliced onto the old
// part).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app/fileserver/peer_client.hpp"

namespace vantle::app::fileserver {

// Files over this are refused: a copy in the cache is for opening, not for moving disks around.
inline constexpr uint64_t kMaxDownloadBytes = uint64_t{4} << 30;

struct DownloadRequest {
  PeerEndpoint endpoint;
  std::string secret;
  // The computer's name, the first folder under `folder`, and the absolute path there.
  std::string computer;
  std::string path;
  std::string folder;
};

struct DownloadOutcome {
  // The complete copy, or nothing and `failure` says why in the user's words.
  std::optional<std::string> copy;
  std::string failure;
};

// Where the copy of `path` on `computer` goes under `folder`, or nothing when the path is not
// absolute or has an empty, "." or ".." component or a NUL in it.
std::optional<std::string> downloadCopyPath(const std::string& folder, const std::string& computer,
                                            const std::string& path);

// How long a download of `bytes` may take in all: a minute, and a second more for each 4 MiB.
double downloadSeconds(uint64_t bytes);

DownloadOutcome downloadFile(const DownloadRequest& request);

}  // namespace vantle::app::fileserver
