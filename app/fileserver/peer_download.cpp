// A download of another computer's file into the cache, resumed where a cut one stopped.
#include "app/fileserver/peer_download.hpp"

#include <fcntl.h>
#include <httplib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include "platform/atomic_file.hpp"

namespace vantle::app::fileserver {
namespace {

// How long one read may wait: a server that stops sending is given up on, and the part kept.
constexpr double kReadSeconds = 30;
// Of a refusal's body, no more is kept than a reason needs.
constexpr size_t kMaxReasonBytes = 4096;
// httplib hands the body over in pieces of 4 KiB; written one by one, a large file would cost a
// system call each. They are gathered and written this much at a time.
constexpr size_t kWriteBytes = 1 << 20;

std::string sizeText(uint64_t bytes) { return std::to_string(bytes) + " bytes"; }

std::optional<std::string> readSmallFile(const std::string& path) {
  std::ifstream in(path);
  if (!in) return std::nullopt;
  std::string text((std::istreambuf_iterator<char>(in)), {});
  if (text.empty() || text.size() > 256) return std::nullopt;
  return text;
}

// The total of "bytes FIRST-LAST/TOTAL" when FIRST is `from`, or nothing.
std::optional<uint64_t> rangeTotal(const std::string& contentRange, uint64_t from) {
  unsigned long long first = 0, last = 0, total = 0;
  char end = 0;
  if (std::sscanf(contentRange.c_str(), "bytes %llu-%llu/%llu%c", &first, &last, &total, &end) !=
          3 ||
      first != from || last + 1 != total) {
    return std::nullopt;
  }
  return total;
}

std::optional<uint64_t> contentLength(const std::string& text) {
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos ||
      text.size() > 19) {
    return std::nullopt;
  }
  return std::stoull(text);
}

// One attempt at the download into the open partial file, from its current end.
struct Attempt {
  Attempt(const DownloadRequest& request, int fd, std::string etagFile)
      : request(request), fd(fd), etagFile(std::move(etagFile)) {}

  const DownloadRequest& request;
  int fd;
  std::string etagFile;
  uint64_t have = 0;
  std::optional<std::string> etag;

  int status = 0;
  std::optional<uint64_t> total;
  std::string reason;
  std::string refusal;  // set when this side stopped the download
  std::chrono::steady_clock::time_point deadline{};

  bool begin(int answered, const PeerClient::HeaderLookup& header) {
    status = answered;
    if (status != 200 && status != 206) return true;
    if (status == 200) {
      // The whole file: what was kept is of another version, or was never asked to be resumed.
      if (::ftruncate(fd, 0) != 0 || ::lseek(fd, 0, SEEK_SET) != 0) {
        return stop("could not write the copy");
      }
      have = 0;
      pending.clear();
      total = contentLength(header("Content-Length"));
    } else if (!etag || header("ETag") != *etag) {
      return stop(request.computer + " sent a part of another version of the file");
    } else {
      total = rangeTotal(header("Content-Range"), have);
    }
    if (!total) return stop(request.computer + " did not say how large the file is");
    if (*total > kMaxDownloadBytes) {
      return stop("the file is " + sizeText(*total) + ", more than the " +
                  sizeText(kMaxDownloadBytes) + " a copy may be");
    }
    const std::string sent = header("ETag");
    if (status == 200) {
      etag = sent.empty() ? std::nullopt : std::optional(sent);
      ::unlink(etagFile.c_str());
      if (etag && platform::writeFileAtomically(etagFile, *etag) != 0) {
        return stop("could not write the copy");
      }
    }
    deadline = std::chrono::steady_clock::now() +
               std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                   std::chrono::duration<double>(downloadSeconds(*total - have)));
    return true;
  }

  bool receive(const char* data, size_t size) {
    if (status != 200 && status != 206) {
      reason.append(data,
                    std::min(size, kMaxReasonBytes - std::min(reason.size(), kMaxReasonBytes)));
      return true;
    }
    if (have + size > *total) return stop(request.computer + " sent more than the file's size");
    if (std::chrono::steady_clock::now() > deadline) {
      return stop("the download took too long; open it again to continue it", true);
    }
    pending.insert(pending.end(), data, data + size);
    have += size;
    return pending.size() < kWriteBytes || flush();
  }

  // Writes what was received and not yet written; false (and the download stopped, the part
  // kept) when it cannot.
  bool flush() {
    for (size_t done = 0; done < pending.size();) {
      ssize_t wrote = ::write(fd, pending.data() + done, pending.size() - done);
      if (wrote < 0 && errno == EINTR) continue;
      if (wrote <= 0) {
        have -= pending.size() - done;
        pending.clear();
        return stop(std::string("could not write the copy: ") + std::strerror(errno), true);
      }
      done += static_cast<size_t>(wrote);
    }
    pending.clear();
    return true;
  }
  std::vector<char> pending;

  // Ends the download; what was written is kept to be continued only when `keep` says so.
  bool stop(std::string why, bool keep = false) {
    refusal = std::move(why);
    keepPart = keep;
    return false;
  }
  bool keepPart = false;
};

std::string serverReason(const std::string& computer, int status, const std::string& body) {
  if (status == 401) {
    return computer + " does not know this computer any more: remove it and pair again";
  }
  auto parsed = nlohmann::json::parse(body, nullptr, false);
  std::string why;
  if (parsed.is_object() && parsed.contains("error") && parsed["error"].is_string()) {
    why = parsed["error"].get<std::string>();
  }
  return computer + ": " + (why.empty() ? "status " + std::to_string(status) : why);
}

}  // namespace

std::optional<std::string> downloadCopyPath(const std::string& folder, const std::string& computer,
                                            const std::string& path) {
  if (path.empty() || path.front() != '/' || path.find('\0') != std::string::npos) {
    return std::nullopt;
  }
  std::string copy = folder + "/" + computer;
  std::istringstream parts(path.substr(1));
  size_t count = 0;
  for (std::string part; std::getline(parts, part, '/'); ++count) {
    if (part.empty() || part == "." || part == "..") return std::nullopt;
    copy += "/" + part;
  }
  // getline drops a trailing empty component: "/a/" names a folder, not a file.
  if (count == 0 || path.back() == '/') return std::nullopt;
  return copy;
}

double downloadSeconds(uint64_t bytes) {
  return 60 + static_cast<double>(bytes) / static_cast<double>(uint64_t{4} << 20);
}

DownloadOutcome downloadFile(const DownloadRequest& request) {
  auto copy = downloadCopyPath(request.folder, request.computer, request.path);
  if (!copy) return {std::nullopt, "Cannot download \"" + request.path + "\": give a full path"};
  const size_t slash = copy->rfind('/');
  const std::string folder = copy->substr(0, slash);
  const std::string name = copy->substr(slash + 1);
  const std::string partial = folder + "/." + name + ".partial";
  if (int error = platform::makeFolders(folder, 0700); error != 0) {
    return {std::nullopt, "Could not make " + folder + ": " + std::strerror(error)};
  }
  int fd = ::open(partial.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return {std::nullopt, "Could not write " + partial + ": " + std::strerror(errno)};
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  // Two opens of one file at once would write the same part twice.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    return {std::nullopt,
            request.path + " on " + request.computer + " is being downloaded already"};
  }

  // Nothing of a file that will not come is kept, not even the folders made for it.
  auto discard = [&] {
    ::unlink(partial.c_str());
    ::unlink((folder + "/." + name + ".etag").c_str());
    for (std::string empty = folder;
         empty.size() > request.folder.size() && ::rmdir(empty.c_str()) == 0;
         empty.resize(empty.rfind('/'))) {
    }
  };
  const std::string target = "/file?path=" + httplib::detail::encode_query_param(request.path);
  PeerClient client(request.endpoint, request.secret, kReadSeconds);
  // A second try is for a kept part the server will not continue (416: it is as long as the
  // file or longer): that one starts over.
  for (int attempt = 0; attempt < 2; ++attempt) {
    Attempt a(request, fd, folder + "/." + name + ".etag");
    struct stat status {};
    if (::fstat(fd, &status) != 0) return {std::nullopt, "Could not read " + partial};
    a.have = static_cast<uint64_t>(status.st_size);
    a.etag = readSmallFile(a.etagFile);
    std::map<std::string, std::string> headers;
    if (a.have > 0 && a.etag) {
      headers = {{"Range", "bytes=" + std::to_string(a.have) + "-"}, {"If-Range", *a.etag}};
    } else {
      a.have = 0;
      if (::ftruncate(fd, 0) != 0) return {std::nullopt, "Could not write " + partial};
    }
    if (::lseek(fd, static_cast<off_t>(a.have), SEEK_SET) < 0) {
      return {std::nullopt, "Could not write " + partial};
    }
    PeerReply reply = client.download(
        target, headers,
        [&a](int status, const PeerClient::HeaderLookup& header) {
          return a.begin(status, header);
        },
        [&a](const char* data, size_t size) { return a.receive(data, size); });
    // What came before the answer ended (or broke off) is written, to be kept or continued.
    if (a.refusal.empty()) a.flush();
    if (!a.refusal.empty()) {
      if (!a.keepPart) discard();
      return {std::nullopt, "Could not download " + request.path + ": " + a.refusal};
    }
    if (reply.status == 0) {
      // A part is kept to be continued; an empty one is not worth a folder in the cache.
      if (a.have == 0) discard();
      return {std::nullopt, reply.failure};
    }
    if (reply.status == 416 && attempt == 0) {
      ::unlink(a.etagFile.c_str());
      continue;
    }
    if (reply.status != 200 && reply.status != 206) {
      discard();
      return {std::nullopt, serverReason(request.computer, reply.status, a.reason)};
    }
    if (a.have != *a.total) {
      return {std::nullopt, "The download of " + request.path + " from " + request.computer +
                                " broke off at " + sizeText(a.have) + " of " + sizeText(*a.total) +
                                "; open it again to continue it"};
    }
    if (::fsync(fd) != 0 || ::rename(partial.c_str(), copy->c_str()) != 0) {
      return {std::nullopt, "Could not put the copy at " + *copy + ": " + std::strerror(errno)};
    }
    ::unlink(a.etagFile.c_str());
    return {*copy, ""};
  }
  return {std::nullopt, request.computer + " would not send " + request.path};
}

}  // namespace vantle::app::fileserver
