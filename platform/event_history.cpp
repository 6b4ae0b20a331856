// The event history on disk: an identity file, and segment files of checksummed records that
// are only ever appended to.
//
// Files in the history folder:
//   lock                    held with flock() by the one writer
//   identity                "vantle-event-history <format version>\n<UUID>\n", replaced atomically
//   events-<first ID>       segments; the first ID in 20 decimal digits, so names sort by ID
//
// A segment begins with a 24-byte header: the magic "VNTLEVTS", the format version (u32), the
// header's CRC-32C over its other 20 bytes (u32) and the ID of its first event (u64). Records
// follow back to back:
//   u32 CRC-32C of the next 16 + length bytes | u32 path length | u64 ID | u32 flags | path
// All integers are little-endian. Within a segment IDs grow; a segment's first ID is one more
// than the last ID before it.
//
// Why it survives a kill at any moment: a record counts only when its length fits in the file,
// its ID is above the one before it and its checksum holds, so a half-written last record is
// simply not there. Segments never shrink: a writer that finds a damaged or torn end starts a new
// segment instead of truncating one, so a reader that has mapped a segment never sees it shrink
// under it. New segments and the identity are written to a temporary name and renamed into place.
//
// After a kill the last segment may end in a torn record; a writer that finds one (or damage)
// starts its new segment at an ID that leaves room for as many records as the bytes after the
// last valid one could hold, so no ID that a reader might have seen there is ever used again.
//
// Every file is opened without blocking and taken only when it is a regular file: a FIFO or a
// device in the place of a segment or the identity is damage like any other, never waited on.
//
// Readers take no lock. Whenever the IDs they meet jump past the one they expected next (old
// segments deleted by the size bound, a damaged stretch skipped), they deliver a user-dropped
// event for "/" first, so that a replay across the gap knows it lost events.
#include "platform/event_history.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>
#if defined(__x86_64__)
#include <cpuid.h>
#endif

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "platform/regular_file.hpp"
#include "platform/unique_fd.hpp"
#include "platform/user_folders.hpp"
#include "platform/write_all.hpp"

namespace vantle::platform {
namespace {

constexpr uint32_t kFormatVersion = 1;
constexpr char kIdentityPrefix[] = "vantle-event-history ";
constexpr char kSegmentMagic[8] = {'V', 'N', 'T', 'L', 'E', 'V', 'T', 'S'};
constexpr size_t kSegmentHeaderBytes = 24;
constexpr size_t kRecordHeaderBytes = 20;
// Longer than any path the kernel reports below a watched folder; a bound that keeps a damaged
// length from sending a reader far past the record.
constexpr uint32_t kMaxPathBytes = 1u << 20;
// The writer hands its buffer to the kernel when it grows past this, flushed or not.
constexpr size_t kWriteBufferBytes = 1u << 20;
constexpr size_t kBatchEvents = 4096;
constexpr char kSegmentPrefix[] = "events-";
constexpr size_t kSegmentDigits = 20;

[[noreturn]] void fail(int error, const std::string& what) {
  throw std::system_error(error, std::generic_category(), what);
}

[[noreturn]] void failNoIdsLeft(const std::string& folder) {
  fail(EOVERFLOW, "the event history in " + folder +
                      " has used up its event IDs; move it away to start a new one");
}

// --- CRC-32C (Castagnoli) -------------------------------------------------------------------
// Hardware instruction where the processor has it (SSE 4.2), else eight-table slicing.

struct CrcTables {
  uint32_t t[8][256];
  CrcTables() {
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t crc = i;
      for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0x82F63B78u & (0u - (crc & 1)));
      t[0][i] = crc;
    }
    for (uint32_t i = 0; i < 256; ++i) {
      for (int s = 1; s < 8; ++s) t[s][i] = (t[s - 1][i] >> 8) ^ t[0][t[s - 1][i] & 0xFF];
    }
  }
};

uint32_t crc32cPortable(const unsigned char* data, size_t size) {
  static const CrcTables tables;
  const auto& t = tables.t;
  uint32_t crc = 0xFFFFFFFFu;
  while (size >= 8) {
    uint64_t word;
    std::memcpy(&word, data, 8);
    word ^= crc;
    crc = t[7][word & 0xFF] ^ t[6][(word >> 8) & 0xFF] ^ t[5][(word >> 16) & 0xFF] ^
          t[4][(word >> 24) & 0xFF] ^ t[3][(word >> 32) & 0xFF] ^ t[2][(word >> 40) & 0xFF] ^
          t[1][(word >> 48) & 0xFF] ^ t[0][word >> 56];
    data += 8;
    size -= 8;
  }
  while (size-- > 0) crc = (crc >> 8) ^ t[0][(crc ^ *data++) & 0xFF];
  return ~crc;
}

#if defined(__x86_64__)
__attribute__((target("sse4.2"))) uint32_t crc32cHardware(const unsigned char* data, size_t size) {
  uint64_t crc = 0xFFFFFFFFu;
  while (size >= 8) {
    uint64_t word;
    std::memcpy(&word, data, 8);
    crc = __builtin_ia32_crc32di(crc, word);
    data += 8;
    size -= 8;
  }
  auto crc32 = static_cast<uint32_t>(crc);
  if (size >= 4) {
    uint32_t word;
    std::memcpy(&word, data, 4);
    crc32 = __builtin_ia32_crc32si(crc32, word);
    data += 4;
    size -= 4;
  }
  if (size >= 2) {
    uint16_t half;
    std::memcpy(&half, data, 2);
    crc32 = __builtin_ia32_crc32hi(crc32, half);
    data += 2;
    size -= 2;
  }
  if (size > 0) crc32 = __builtin_ia32_crc32qi(crc32, *data);
  return ~crc32;
}

// Asked with one CPUID when a checksum is first needed: __builtin_cpu_supports would link in the
// compiler's own processor check, which runs in every program at start, event history or not,
// and costs a fifth of a millisecond of CPUID calls on a virtual machine.
bool hardwareCrc() {
  static const bool has = [] {
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    return __get_cpuid(1, &eax, &ebx, &ecx, &edx) != 0 && (ecx & bit_SSE4_2) != 0;
  }();
  return has;
}
#endif

uint32_t crc32c(const void* data, size_t size) {
  const auto* bytes = static_cast<const unsigned char*>(data);
#if defined(__x86_64__)
  if (hardwareCrc()) return crc32cHardware(bytes, size);
#endif
  return crc32cPortable(bytes, size);
}

// --- Little-endian fields (the machines this runs on are little-endian; memcpy keeps the
// accesses unaligned-safe) ---------------------------------------------------------------------

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the history format is little-endian");

template <typename T>
T load(const unsigned char* at) {
  T value;
  std::memcpy(&value, at, sizeof value);
  return value;
}

template <typename T>
void store(std::string& out, T value) {
  char bytes[sizeof value];
  std::memcpy(bytes, &value, sizeof value);
  out.append(bytes, sizeof value);
}

// --- Files -----------------------------------------------------------------------------------

std::string segmentName(uint64_t firstId) {
  std::string digits = std::to_string(firstId);
  return kSegmentPrefix + std::string(kSegmentDigits - digits.size(), '0') + digits;
}

struct SegmentFile {
  uint64_t firstId = 0;
  std::string path;
};

// The first ID a segment's file name gives, or 0 when the name is not a segment's.
uint64_t segmentNameId(std::string_view name) {
  const size_t prefix = sizeof kSegmentPrefix - 1;
  if (name.size() != prefix + kSegmentDigits || name.compare(0, prefix, kSegmentPrefix) != 0) {
    return 0;
  }
  uint64_t id = 0;
  for (size_t i = prefix; i < name.size(); ++i) {
    const char c = name[i];
    const uint64_t digit = static_cast<uint64_t>(c - '0');
    if (c < '0' || c > '9' || id > (UINT64_MAX - digit) / 10) return 0;
    id = id * 10 + digit;
  }
  return id;
}

void sortSegments(std::vector<SegmentFile>& segments) {
  std::sort(segments.begin(), segments.end(),
            [](const SegmentFile& a, const SegmentFile& b) { return a.firstId < b.firstId; });
}

// The segments in `folder`, oldest first. Names that are not segment names are ignored.
std::vector<SegmentFile> listSegments(const std::string& folder) {
  std::vector<SegmentFile> segments;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    const std::string name = entry.path().filename().string();
    if (const uint64_t id = segmentNameId(name); id != 0) {
      segments.push_back({id, folder + "/" + name});
    }
  }
  sortSegments(segments);
  return segments;
}

void syncFolder(const std::string& folder) {
  UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd) ::fsync(fd.get());
}

// Writes `content` to `path` through a temporary file and a rename, durably.
void replaceFile(const std::string& folder, const std::string& path, const std::string& content) {
  const std::string temporary = path + ".new";
  UniqueFd fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  if (!fd) fail(errno, "cannot create " + temporary);
  if (!writeAll(fd.get(), content) || ::fsync(fd.get()) != 0) {
    const int error = errno;
    ::unlink(temporary.c_str());
    fail(error, "cannot write " + temporary);
  }
  fd.reset();
  if (::rename(temporary.c_str(), path.c_str()) != 0) {
    const int error = errno;
    ::unlink(temporary.c_str());
    fail(error, "cannot rename " + temporary);
  }
  syncFolder(folder);
}

// --- Identity --------------------------------------------------------------------------------

struct Identity {
  uint32_t version = 0;
  std::string uuid;
};

bool isUuid(std::string_view text) {
  if (text.size() != 36) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
    if (hyphen ? c != '-' : !std::isxdigit(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

// The most of the identity file that is read: far more than an identity takes.
constexpr size_t kIdentityBytes = 256;

std::optional<Identity> parseIdentity(std::string_view text);

// The identity file's content, or nullopt when it is missing or not an identity file at all.
std::optional<Identity> readIdentity(const std::string& folder) {
  UniqueFd fd(openRegularFile(folder + "/identity"));
  if (!fd) return std::nullopt;
  char buffer[kIdentityBytes];
  size_t size = 0;
  while (size < sizeof buffer) {
    const ssize_t count = ::read(fd.get(), buffer + size, sizeof buffer - size);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) break;
    size += static_cast<size_t>(count);
  }
  return parseIdentity(std::string_view(buffer, size));
}

// The identity in the first bytes of an identity file.
std::optional<Identity> parseIdentity(std::string_view text) {
  const std::string_view prefix = kIdentityPrefix;
  if (text.substr(0, prefix.size()) != prefix) return std::nullopt;
  text.remove_prefix(prefix.size());
  Identity identity;
  size_t at = 0;
  while (at < text.size() && at < 9 && text[at] >= '0' && text[at] <= '9') {
    identity.version = identity.version * 10 + static_cast<uint32_t>(text[at] - '0');
    ++at;
  }
  if (at == 0 || at >= text.size() || text[at] != '\n') return std::nullopt;
  text.remove_prefix(at + 1);
  // A newer format may lay out the rest differently; its version alone is enough to refuse it.
  if (identity.version > kFormatVersion) return identity;
  if (text.size() < 37 || !isUuid(text.substr(0, 36)) || text[36] != '\n') return std::nullopt;
  identity.uuid = std::string(text.substr(0, 36));
  return identity;
}

std::string newUuid() {
  std::array<unsigned char, 16> bytes{};
  size_t got = 0;
  while (got < bytes.size()) {
    const ssize_t count = ::getrandom(bytes.data() + got, bytes.size() - got, 0);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) fail(errno, "getrandom");
    got += static_cast<size_t>(count);
  }
  bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);  // version 4: random
  bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);  // the RFC 4122 variant
  static const char kHex[] = "0123456789ABCDEF";
  std::string text;
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
    text += kHex[bytes[i] >> 4];
    text += kHex[bytes[i] & 0x0F];
  }
  return text;
}

// --- Reading a segment -----------------------------------------------------------------------

// A segment mapped into memory, read-only. Segments only grow, so the mapping stays valid.
class MappedSegment {
 public:
  explicit MappedSegment(const std::string& path) {
    UniqueFd fd(openRegularFile(path));
    if (!fd) return;
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0 || info.st_size <= 0) return;
    size_ = static_cast<size_t>(info.st_size);
    void* mapped = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd.get(), 0);
    if (mapped == MAP_FAILED) {
      size_ = 0;
      return;
    }
    ::madvise(mapped, size_, MADV_SEQUENTIAL);
    data_ = static_cast<const unsigned char*>(mapped);
  }
  ~MappedSegment() {
    if (data_ != nullptr) ::munmap(const_cast<unsigned char*>(data_), size_);
  }
  MappedSegment(const MappedSegment&) = delete;
  MappedSegment& operator=(const MappedSegment&) = delete;

  const unsigned char* data() const { return data_; }
  size_t size() const { return data_ != nullptr ? size_ : 0; }

 private:
  const unsigned char* data_ = nullptr;
  size_t size_ = 0;
};

// The segment header's first ID, or nullopt when the header is not whole and valid.
std::optional<uint64_t> segmentFirstId(const unsigned char* data, size_t size) {
  if (size < kSegmentHeaderBytes || std::memcmp(data, kSegmentMagic, 8) != 0) return std::nullopt;
  if (load<uint32_t>(data + 8) != kFormatVersion) return std::nullopt;
  const uint32_t stored = load<uint32_t>(data + 12);
  uint8_t covered[20];
  std::memcpy(covered, data, 12);
  std::memcpy(covered + 12, data + 16, 8);
  if (crc32c(covered, sizeof covered) != stored) return std::nullopt;
  return load<uint64_t>(data + 16);
}

std::string segmentHeader(uint64_t firstId) {
  std::string header(kSegmentMagic, 8);
  store<uint32_t>(header, kFormatVersion);
  std::string covered = header;
  store<uint64_t>(covered, firstId);
  store<uint32_t>(header, crc32c(covered.data(), covered.size()));
  store<uint64_t>(header, firstId);
  return header;
}

struct Record {
  uint64_t id;
  uint32_t flags;
  std::string_view path;
  size_t size;  // bytes the record takes
};

// The record at `at` when it is whole and valid: it fits, its ID is above `previousId`, its
// checksum holds.
inline std::optional<Record> recordAt(const unsigned char* data, size_t size, size_t at,
                                      uint64_t previousId) {
  if (size - at < kRecordHeaderBytes) return std::nullopt;
  const unsigned char* p = data + at;
  const uint32_t length = load<uint32_t>(p + 4);
  if (length > kMaxPathBytes || size - at - kRecordHeaderBytes < length) return std::nullopt;
  const uint64_t id = load<uint64_t>(p + 8);
  if (id <= previousId) return std::nullopt;
  if (crc32c(p + 4, 16 + length) != load<uint32_t>(p)) return std::nullopt;
  return Record{id, load<uint32_t>(p + 16),
                std::string_view(reinterpret_cast<const char*>(p + kRecordHeaderBytes), length),
                kRecordHeaderBytes + length};
}

// What a scan of one segment found: its valid records run from the header to `validEnd`.
struct SegmentScan {
  bool headerValid = false;
  uint64_t lastId = 0;  // the ID of the last valid record, 0 when there is none
  size_t validEnd = 0;
  size_t size = 0;
};

// The segment `data` holds, named for `nameId`.
SegmentScan scanSegment(const unsigned char* data, size_t size, uint64_t nameId) {
  SegmentScan scan;
  scan.size = size;
  const auto firstId = segmentFirstId(data, size);
  if (firstId != nameId) return scan;
  scan.headerValid = true;
  size_t at = kSegmentHeaderBytes;
  uint64_t previous = *firstId - 1;
  while (auto record = recordAt(data, size, at, previous)) {
    previous = scan.lastId = record->id;
    at += record->size;
  }
  scan.validEnd = at;
  return scan;
}

SegmentScan scanSegment(const SegmentFile& file) {
  MappedSegment segment(file.path);
  return scanSegment(segment.data(), segment.size(), file.firstId);
}

// Where the readers below find a history's files: its folder, or files already in memory. Each
// gives the identity, the segments oldest first, and one segment's bytes, valid as long as what
// `segment` returned lives.
class FolderFiles {
 public:
  explicit FolderFiles(const std::string& folder) : folder_(folder) {}
  std::optional<Identity> identity() const { return readIdentity(folder_); }
  std::vector<SegmentFile> segments() const { return listSegments(folder_); }
  MappedSegment segment(const SegmentFile& file) const { return MappedSegment(file.path); }

 private:
  const std::string& folder_;
};

class MemoryFiles {
 public:
  struct Bytes {
    std::string_view bytes;
    const unsigned char* data() const {
      return reinterpret_cast<const unsigned char*>(bytes.data());
    }
    size_t size() const { return bytes.size(); }
  };

  explicit MemoryFiles(std::span<const HistoryFile> files) : files_(files) {}
  std::optional<Identity> identity() const {
    const HistoryFile* file = named("identity");
    if (file == nullptr) return std::nullopt;
    return parseIdentity(file->bytes.substr(0, kIdentityBytes));
  }
  // A segment's path is its name here.
  std::vector<SegmentFile> segments() const {
    std::vector<SegmentFile> segments;
    for (const HistoryFile& file : files_) {
      const uint64_t id = segmentNameId(file.name);
      if (id != 0 && named(file.name) == &file) segments.push_back({id, std::string(file.name)});
    }
    sortSegments(segments);
    return segments;
  }
  Bytes segment(const SegmentFile& file) const { return Bytes{named(file.path)->bytes}; }

 private:
  // The first file of that name: a folder has only one.
  const HistoryFile* named(std::string_view name) const {
    for (const HistoryFile& file : files_) {
      if (file.name == name) return &file;
    }
    return nullptr;
  }

  std::span<const HistoryFile> files_;
};

template <class Files>
HistoryPosition positionIn(const Files& files) {
  const auto identity = files.identity();
  if (!identity || identity->version > kFormatVersion) return {};
  HistoryPosition position{identity->uuid, 0};
  const auto segments = files.segments();
  // The newest segment with an event in it says the last ID; an empty newest segment still
  // says that the IDs before its first one were used.
  for (auto segment = segments.rbegin(); segment != segments.rend(); ++segment) {
    const auto bytes = files.segment(*segment);
    const SegmentScan scan = scanSegment(bytes.data(), bytes.size(), segment->firstId);
    if (scan.lastId != 0) {
      position.lastEventId = scan.lastId;
      break;
    }
    if (scan.headerValid && segment->firstId > 1) {
      position.lastEventId = segment->firstId - 1;
      break;
    }
  }
  return position;
}

template <class Files>
HistoryRead readFrom(const Files& files, uint64_t since,
                     const std::function<bool(std::span<const HistoryEvent>)>& batch) {
  const auto identity = files.identity();
  if (!identity || identity->version > kFormatVersion) return HistoryRead::missing;
  const auto segments = files.segments();

  std::vector<HistoryEvent> events;
  events.reserve(kBatchEvents);
  // The ID expected next; an event above it means events were lost in between.
  uint64_t expected = since == UINT64_MAX ? since : since + 1;
  bool stopped = false;
  auto deliver = [&]() {
    if (!events.empty() && !stopped) stopped = !batch(std::span<const HistoryEvent>(events));
    events.clear();
    return !stopped;
  };
  // Returns false when the caller asked to stop.
  auto take = [&](const Record& record) {
    if (record.id <= since) return true;
    if (record.id > expected) {
      events.push_back({record.id, kEventUserDropped | kEventMustScan, "/"});
    }
    expected = record.id == UINT64_MAX ? record.id : record.id + 1;
    events.push_back({record.id, record.flags, record.path});
    return events.size() < kBatchEvents - 1 || deliver();
  };

  // The segment holding `since + 1` is the last one that begins at or before it.
  size_t first = 0;
  for (size_t i = 0; i < segments.size(); ++i) {
    if (segments[i].firstId <= expected) first = i;
  }
  for (size_t i = first; i < segments.size() && !stopped; ++i) {
    const auto segment = files.segment(segments[i]);
    const auto firstId = segmentFirstId(segment.data(), segment.size());
    // A damaged or vanished segment is skipped: the IDs of the next one tell the gap.
    if (firstId != segments[i].firstId) continue;
    const unsigned char* data = segment.data();
    const size_t size = segment.size();
    size_t at = kSegmentHeaderBytes;
    uint64_t previous = *firstId - 1;
    // The next segment begins where this one's IDs must end. A record at or past that ID is
    // damage (its checksum may still hold): it ends this segment like any other, so events come
    // once and in growing ID order, and the next segment's events still come after it.
    const std::optional<uint64_t> nextFirst =
        i + 1 < segments.size() ? std::optional<uint64_t>(segments[i + 1].firstId) : std::nullopt;
    // A damaged or torn record ends the segment: the reader does not hunt for the next record
    // in what follows, since a path there could be made to look like one.
    while (auto record = recordAt(data, size, at, previous)) {
      if (nextFirst && record->id >= *nextFirst) break;
      previous = record->id;
      at += record->size;
      if (!take(*record)) break;
    }
    // Paths point into this segment's mapping, so they go out before it is unmapped.
    deliver();
  }
  return stopped ? HistoryRead::stopped : HistoryRead::complete;
}

}  // namespace

std::string eventHistoryFolder() { return stateHome() + "/vantle/event-history"; }

HistoryPosition readHistoryPosition(const std::string& folder) {
  return positionIn(FolderFiles(folder));
}

HistoryPosition readHistoryPosition(std::span<const HistoryFile> files) {
  return positionIn(MemoryFiles(files));
}

HistoryRead readHistory(const std::string& folder, uint64_t since,
                        const std::function<bool(std::span<const HistoryEvent>)>& batch) {
  return readFrom(FolderFiles(folder), since, batch);
}

HistoryRead readHistory(std::span<const HistoryFile> files, uint64_t since,
                        const std::function<bool(std::span<const HistoryEvent>)>& batch) {
  return readFrom(MemoryFiles(files), since, batch);
}

// --- Writing ---------------------------------------------------------------------------------

struct HistoryWriter::State {
  std::string folder;
  uint64_t maxBytes = 0;
  uint64_t segmentBytes = 0;
  UniqueFd lock;
  UniqueFd segment;                                          // the segment appended to
  uint64_t segmentSize = 0;                                  // its bytes on disk and in the buffer
  std::vector<std::pair<uint64_t, uint64_t>> olderSegments;  // first ID and size, oldest first
  std::string buffer;                                        // records not yet handed to the kernel
  bool unsynced = false;  // written to the kernel but not yet fdatasync'ed
  HistoryPosition position;
  bool created = false;
  uint64_t currentFirst = 0;  // the first ID of the segment appended to

  void writeBuffer() {
    if (buffer.empty()) return;
    if (!writeAll(segment.get(), std::string_view(buffer.data(), buffer.size())))
      fail(errno, "cannot write the event history");
    buffer.clear();
    unsynced = true;
  }

  void sync() {
    writeBuffer();
    if (unsynced && ::fdatasync(segment.get()) != 0) fail(errno, "cannot sync the event history");
    unsynced = false;
  }

  // Makes a new segment whose first event is `firstId` and appends to it from now on.
  void startSegment(uint64_t firstId) {
    const std::string path = folder + "/" + segmentName(firstId);
    replaceFile(folder, path, segmentHeader(firstId));
    UniqueFd fd(openRegularFile(path, O_WRONLY | O_APPEND));
    if (!fd) fail(errno, "cannot open " + path);
    segment = std::move(fd);
    segmentSize = kSegmentHeaderBytes;
    dropOldSegments();
  }

  // Deletes the oldest segments until the older ones and a full segment appended to fit in the
  // size bound, so the history never grows past the bound by more than one record. The segment
  // appended to always stays.
  void dropOldSegments() {
    uint64_t total = std::max(segmentSize, segmentBytes);
    for (const auto& older : olderSegments) total += older.second;
    size_t dropped = 0;
    while (dropped < olderSegments.size() && total > maxBytes) {
      ::unlink((folder + "/" + segmentName(olderSegments[dropped].first)).c_str());
      total -= olderSegments[dropped].second;
      ++dropped;
    }
    olderSegments.erase(olderSegments.begin(), olderSegments.begin() + static_cast<long>(dropped));
  }

  void rollOver(uint64_t nextId, uint64_t currentFirstId) {
    sync();
    olderSegments.emplace_back(currentFirstId, segmentSize);
    startSegment(nextId);
    currentFirst = nextId;
  }
};

namespace {

// mkdir -p with mode 0700 for what it creates: the history names the user's files.
void makeFolders(const std::string& folder) {
  for (size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
    const std::string part = folder.substr(0, slash);
    if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) fail(errno, "cannot create " + part);
    if (slash == std::string::npos) break;
  }
}

}  // namespace

HistoryWriter::HistoryWriter(const std::string& folder, uint64_t maxBytes) : state_(new State) {
  try {
    State& s = *state_;
    s.folder = folder;
    s.maxBytes = maxBytes;
    // Eight segments or so: a dropped segment is an eighth of the history, and the history
    // stays between seven eighths of the bound and the bound.
    s.segmentBytes = std::max<uint64_t>(maxBytes / 8, 1024);
    makeFolders(folder);
    s.lock.reset(::open((folder + "/lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    if (!s.lock) fail(errno, "cannot open " + folder + "/lock");
    if (::flock(s.lock.get(), LOCK_EX | LOCK_NB) != 0) {
      fail(errno == EWOULDBLOCK ? EAGAIN : errno, "another writer holds " + folder);
    }

    auto identity = readIdentity(folder);
    if (identity && identity->version > kFormatVersion) {
      fail(static_cast<int>(std::errc::not_supported), "the event history in " + folder +
                                                           " has a newer format (" +
                                                           std::to_string(identity->version) + ")");
    }
    auto segments = listSegments(folder);
    // A segment whose header does not hold gives a reader nothing, and the writer takes it as
    // a reader does: as not there. Those after the newest whole segment are removed, so that
    // the segment appended to is again the last by name; trusting the name of one (say
    // events-18446744073709551615, empty) would send the IDs past the end of their range.
    std::optional<SegmentScan> lastScan;
    while (!segments.empty() && !lastScan) {
      SegmentScan scan = scanSegment(segments.back());
      if (scan.headerValid) {
        lastScan = scan;
      } else {
        ::unlink(segments.back().path.c_str());
        segments.pop_back();
      }
    }
    if (!identity || segments.empty()) {
      // A new history, or one whose identity or events are gone: start over under a new
      // identity, so that no reader takes the new IDs for the old ones.
      for (const SegmentFile& old : segments) ::unlink(old.path.c_str());
      s.position.uuid = newUuid();
      replaceFile(folder, folder + "/identity",
                  kIdentityPrefix + std::to_string(kFormatVersion) + "\n" + s.position.uuid + "\n");
      s.created = true;
      s.currentFirst = 1;
      s.startSegment(1);
      return;
    }

    s.position.uuid = identity->uuid;
    for (size_t i = 0; i + 1 < segments.size(); ++i) {
      struct stat info {};
      const uint64_t size =
          ::stat(segments[i].path.c_str(), &info) == 0 ? static_cast<uint64_t>(info.st_size) : 0;
      s.olderSegments.emplace_back(segments[i].firstId, size);
    }
    const SegmentFile& last = segments.back();
    const SegmentScan& scan = *lastScan;
    uint64_t lastId = scan.lastId != 0 ? scan.lastId : last.firstId - 1;
    if (scan.headerValid && scan.validEnd == scan.size && scan.size < s.segmentBytes) {
      s.segment = openRegularFile(last.path, O_WRONLY | O_APPEND);
      if (!s.segment) fail(errno, "cannot open " + last.path);
      s.position.lastEventId = lastId;
      s.segmentSize = scan.size;
      s.currentFirst = last.firstId;
      s.dropOldSegments();
      return;
    }
    // A full segment, or one with a torn or damaged end: the events go on in a new segment, so
    // that no segment is ever rewritten. Past a torn or damaged end, IDs skip as many as the
    // bytes there could have held, since a reader may have seen some of them.
    if (__builtin_add_overflow(lastId, (scan.size - scan.validEnd) / kRecordHeaderBytes, &lastId) ||
        lastId == UINT64_MAX) {
      failNoIdsLeft(folder);
    }
    s.position.lastEventId = lastId;
    if (lastId + 1 == last.firstId) {
      // Not even one record: the new segment takes its name and replaces it.
    } else {
      s.olderSegments.emplace_back(last.firstId, scan.size);
    }
    s.currentFirst = lastId + 1;
    s.startSegment(lastId + 1);
  } catch (...) {
    delete state_;
    throw;
  }
}

HistoryWriter::~HistoryWriter() {
  try {
    state_->sync();
  } catch (...) {
    // Nothing to report it to; what was flushed before is kept.
  }
  delete state_;
}

uint64_t HistoryWriter::append(std::string_view path, uint32_t flags) {
  State& s = *state_;
  if (path.size() > kMaxPathBytes) {
    throw std::length_error("event history: a path longer than 1 MiB");
  }
  // IDs never wrap: a reader takes a smaller ID for damage, so every later event would be lost.
  if (s.position.lastEventId == UINT64_MAX) failNoIdsLeft(s.folder);
  const uint64_t id = s.position.lastEventId + 1;
  if (s.segmentSize >= s.segmentBytes) s.rollOver(id, s.currentFirst);
  const size_t start = s.buffer.size();
  store<uint32_t>(s.buffer, 0);
  store<uint32_t>(s.buffer, static_cast<uint32_t>(path.size()));
  store<uint64_t>(s.buffer, id);
  store<uint32_t>(s.buffer, flags);
  s.buffer.append(path);
  const uint32_t crc = crc32c(s.buffer.data() + start + 4, 16 + path.size());
  std::memcpy(s.buffer.data() + start, &crc, 4);
  s.segmentSize += kRecordHeaderBytes + path.size();
  s.position.lastEventId = id;
  if (s.buffer.size() >= kWriteBufferBytes) s.writeBuffer();
  return id;
}

void HistoryWriter::flush() { state_->sync(); }

const HistoryPosition& HistoryWriter::position() const { return state_->position; }

bool HistoryWriter::created() const { return state_->created; }

}  // namespace vantle::platform
