// libFuzzer target for the event history's readers: `readHistoryPosition`, and `readHistory` from
// the start and from an ID in the middle, over a history folder whose files are the input. The
// readers take the files in memory, which costs no file system call per input; an input that
// begins with the line "through the folder" is also written to a folder and read from there,
// and both reads must give the same position and the same events.
//
// An input holds the folder's files one after the other, each introduced by a line that names it:
//   ==> identity <==
//   vantle-event-history 1
//   ...
//   ==> events-00000000000000000001 <==
//   <the segment's bytes>
// A file's bytes end where "\n==> " begins the next one. Bytes before the first name line, and
// names that are not a plain file name, are skipped, as is a second file of one name. An input
// that begins with the line "repair checksums" (before or after "through the folder") has the
// checksums of its segments (their headers' and their records') computed afresh before they are
// read, so that a change to what a checksum covers reaches the readers' other checks instead of
// stopping at the checksum.
//
// The readers must not crash, leak or hang, and must keep their promises: events come after the
// start ID, in ID order, in batches of at most 4096, each gap behind a user-dropped event for "/"
// with the ID of the event after the gap; a folder without a readable identity reads as missing.
//
// With VANTLE_FUZZ_WRITE_SEEDS=<folder> in the environment the program writes its seed histories
// into that folder with the real `HistoryWriter` and ends: one segment, several segments with the
// oldest dropped by the size bound, a torn last record, a history written on after a torn end,
// paths that are not UTF-8, a few damaged ones, and each of the good ones once more to have its
// checksums repaired and once more to be read through the folder. tests/fuzz/event_history_seeds
// holds what it wrote.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/event_flags.hpp"
#include "platform/event_history.hpp"

namespace fs = std::filesystem;

namespace {

using namespace vantle::platform;

constexpr std::string_view kRepair = "repair checksums\n";
constexpr std::string_view kThroughFolder = "through the folder\n";
constexpr std::string_view kNameStart = "==> ";
constexpr std::string_view kNextName = "\n==> ";
constexpr std::string_view kNameEnd = " <==\n";
constexpr std::string_view kSegmentPrefix = "events-";
constexpr size_t kSegmentHeaderBytes = 24;
constexpr size_t kRecordHeaderBytes = 20;
constexpr uint32_t kMaxPathBytes = 1u << 20;
constexpr size_t kMostFiles = 16;
constexpr size_t kBatchEvents = 4096;
constexpr uint32_t kGapFlags = kEventUserDropped | kEventMustScan;

std::string folder;
std::vector<std::string> written;  // the files the last input put in the folder

// Stops the fuzzer on a promise the readers broke.
[[noreturn]] void broken(const char* promise) {
  std::fprintf(stderr, "event_history_fuzzer: broken promise: %s\n", promise);
  __builtin_trap();
}

void removeFolder() {
  std::error_code ignored;
  fs::remove_all(folder, ignored);
}

bool plainName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string_view("/\0", 2)) == std::string_view::npos;
}

// False when the file cannot be made: a name too long for the file system, say.
bool writeFile(const std::string& path, std::string_view bytes) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  while (!bytes.empty()) {
    ssize_t wrote = ::write(fd, bytes.data(), bytes.size());
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) std::abort();
    bytes.remove_prefix(static_cast<size_t>(wrote));
  }
  ::close(fd);
  return true;
}

// CRC-32C (Castagnoli), bit by bit: the history's checksum.
uint32_t crc32c(const char* data, size_t size) {
  uint32_t crc = 0xFFFFFFFFu;
  for (size_t i = 0; i < size; ++i) {
    crc ^= static_cast<unsigned char>(data[i]);
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0x82F63B78u & (0u - (crc & 1)));
  }
  return ~crc;
}

void storeCrc(std::string& bytes, size_t at, uint32_t crc) {
  std::memcpy(bytes.data() + at, &crc, sizeof crc);
}

// The segment with its header's checksum and those of the records that fit computed afresh:
// the header's covers its other 20 bytes, a record's the 16 bytes after it and its path.
std::string repaired(std::string_view segment) {
  std::string bytes(segment);
  if (bytes.size() < kSegmentHeaderBytes) return bytes;
  std::string covered = bytes.substr(0, 12) + bytes.substr(16, 8);
  storeCrc(bytes, 12, crc32c(covered.data(), covered.size()));
  size_t at = kSegmentHeaderBytes;
  while (bytes.size() - at >= kRecordHeaderBytes) {
    uint32_t length;
    std::memcpy(&length, bytes.data() + at + 4, sizeof length);
    if (length > kMaxPathBytes || bytes.size() - at - kRecordHeaderBytes < length) break;
    storeCrc(bytes, at, crc32c(bytes.data() + at + 4, 16 + length));
    at += kRecordHeaderBytes + length;
  }
  return bytes;
}

// The input's files, in memory: views of the input, or of `repairedBytes` for a segment whose
// checksums were repaired.
std::vector<HistoryFile> files;
std::array<std::string, kMostFiles> repairedBytes;

struct Unpacked {
  bool throughFolder = false;
};

// Reads the input's files into `files`.
Unpacked unpack(std::string_view input) {
  Unpacked unpacked;
  bool repair = false;
  for (bool flag = true; flag;) {
    flag = false;
    if (!repair && input.starts_with(kRepair)) repair = flag = true;
    if (!unpacked.throughFolder && input.starts_with(kThroughFolder)) {
      unpacked.throughFolder = flag = true;
    }
    if (flag) input.remove_prefix(input.find('\n') + 1);
  }
  files.clear();
  size_t at = input.starts_with(kNameStart) ? 0 : input.find(kNextName);
  if (at != std::string_view::npos && at != 0) ++at;
  while (at != std::string_view::npos && files.size() < kMostFiles) {
    const size_t nameAt = at + kNameStart.size();
    const size_t nameEnd = input.find(kNameEnd, nameAt);
    if (nameEnd == std::string_view::npos) break;
    const std::string_view name = input.substr(nameAt, nameEnd - nameAt);
    const size_t contentAt = nameEnd + kNameEnd.size();
    size_t next = input.find(kNextName, contentAt);
    std::string_view content =
        input.substr(contentAt, next == std::string_view::npos ? next : next - contentAt);
    // What a folder could not hold is left out: a name the file system refuses, a second file
    // of one name.
    const bool holds = plainName(name) && name.size() <= NAME_MAX &&
                       std::none_of(files.begin(), files.end(),
                                    [&](const HistoryFile& file) { return file.name == name; });
    if (holds) {
      if (repair && name.starts_with(kSegmentPrefix)) {
        std::string& bytes = repairedBytes[files.size()];
        bytes = repaired(content);
        content = bytes;
      }
      files.push_back({name, content});
    }
    at = next == std::string_view::npos ? next : next + 1;
  }
  return unpacked;
}

// Replaces the folder's files with those of the input.
void writeFolder() {
  for (const std::string& name : written) ::unlink((folder + "/" + name).c_str());
  written.clear();
  for (const HistoryFile& file : files) {
    if (!writeFile(folder + "/" + std::string(file.name), file.bytes)) {
      broken("a file that a folder can hold is written");
    }
    written.emplace_back(file.name);
  }
}

// An event as it came, kept past its batch.
struct SeenEvent {
  uint64_t id;
  uint32_t flags;
  std::string path;
  bool operator==(const SeenEvent&) const = default;
};

// Reads after `since` from `source` (the folder, or the files in memory) and checks what comes,
// event by event; with `seen`, keeps every event there.
template <class Source>
void readAndCheck(const Source& source, uint64_t since, bool missing,
                  std::vector<SeenEvent>* seen = nullptr) {
  uint64_t expected = since == UINT64_MAX ? since : since + 1;  // the ID due next
  bool gapAnnounced = false;  // the last event was a gap marker for the ID due now
  uint64_t announced = 0;
  volatile unsigned char touched = 0;
  const HistoryRead read = readHistory(source, since, [&](std::span<const HistoryEvent> batch) {
    if (batch.empty() || batch.size() > kBatchEvents) broken("batches of 1 to 4096 events");
    for (const HistoryEvent& event : batch) {
      if (event.id <= since) broken("events after the start ID");
      // Every byte of the path is there to be read.
      for (char c : event.path) touched = touched ^ static_cast<unsigned char>(c);
      if (seen != nullptr) seen->push_back({event.id, event.flags, std::string(event.path)});
      if (gapAnnounced) {
        // The event after a gap marker has the marker's ID.
        if (event.id != announced) broken("a gap marker has the ID of the event after it");
        gapAnnounced = false;
      } else if (event.path == "/" && event.flags == kGapFlags && event.id > expected) {
        gapAnnounced = true;
        announced = event.id;
        continue;
      } else if (event.id > expected) {
        broken("a gap marker before each gap");
      } else if (event.id < expected) {
        broken("events in ID order");
      }
      expected = event.id == UINT64_MAX ? event.id : event.id + 1;
    }
    return true;
  });
  if (gapAnnounced) broken("a gap marker has an event after it");
  if (read == HistoryRead::stopped) broken("stops only when asked to");
  if ((read == HistoryRead::missing) != missing) {
    broken("missing exactly when readHistoryPosition finds no history");
  }
}

// The position of `source`, checked, and its events read from the start and from the middle.
template <class Source>
HistoryPosition readAll(const Source& source, std::vector<SeenEvent>* seen = nullptr) {
  const HistoryPosition position = readHistoryPosition(source);
  const bool missing = position.uuid.empty();
  if (missing && position.lastEventId != 0) broken("no last event ID without a history");
  readAndCheck(source, 0, missing, seen);
  if (position.lastEventId > 1) readAndCheck(source, position.lastEventId / 2, missing, seen);
  return position;
}

// --- Seeds -------------------------------------------------------------------------------------

std::string fileBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The files of a history folder in the input's form, the identity first, then the segments by
// name; the writer's lock is not part of it.
std::string packed(const fs::path& history) {
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(history)) {
    if (entry.path().filename() != "lock") files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end(), [](const fs::path& a, const fs::path& b) {
    return std::make_pair(a.filename() != "identity", a) <
           std::make_pair(b.filename() != "identity", b);
  });
  std::string out;
  for (const fs::path& file : files) {
    if (!out.empty()) out += '\n';
    out.append(kNameStart).append(file.filename().string()).append(kNameEnd);
    out += fileBytes(file);
  }
  return out;
}

void saveSeed(const fs::path& seeds, const std::string& name, const std::string& bytes) {
  std::ofstream out(seeds / name, std::ios::binary | std::ios::trunc);
  out << bytes;
  if (!out) std::abort();
}

// A good history, the same to have its checksums repaired, and the same to be read through the
// folder.
void saveGoodSeed(const fs::path& seeds, const std::string& name, const std::string& bytes) {
  saveSeed(seeds, name, bytes);
  saveSeed(seeds, name + "-repaired", std::string(kRepair) + bytes);
  saveSeed(seeds, name + "-through-folder", std::string(kThroughFolder) + bytes);
}

// The newest segment of a history folder.
fs::path lastSegment(const fs::path& history) {
  fs::path last;
  for (const auto& entry : fs::directory_iterator(history)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with("events-") && (last.empty() || entry.path() > last)) last = entry.path();
  }
  return last;
}

void writeSeeds(const fs::path& seeds) {
  fs::create_directories(seeds);
  const fs::path work = fs::path(folder) / "seeds";
  auto fresh = [&](const std::string& name) {
    fs::remove_all(work / name);
    return (work / name).string();
  };

  {
    const std::string history = fresh("one-segment");
    HistoryWriter writer(history);
    writer.append("/home/ada/notes.txt", kEventCreated | kEventIsFile);
    writer.append("/home/ada/src", kEventCreated | kEventIsDir);
    writer.append("/home/ada/src/main.cpp", kEventModified | kEventIsFile);
    writer.append("/home/ada/old name", kEventRenamed | kEventIsFile);
    writer.append("/home/ada/new name", kEventRenamed | kEventIsFile);
    writer.append("/home/ada/gone", kEventRemoved | kEventIsFile);
    writer.flush();
    saveGoodSeed(seeds, "one-segment", packed(history));
  }
  {
    // A size bound of 4 KiB: segments of 1 KiB, the oldest deleted, so reading from the start
    // meets a gap.
    const std::string history = fresh("dropped-segments");
    HistoryWriter writer(history, 4096);
    for (int i = 0; i < 120; ++i) {
      writer.append("/home/ada/build/object-" + std::to_string(i) + ".o",
                    kEventModified | kEventIsFile);
    }
    writer.flush();
    saveGoodSeed(seeds, "dropped-segments", packed(history));
  }
  {
    // Names are bytes: Latin-1, a lone continuation byte, a cut sequence, a newline, the empty
    // path.
    const std::string history = fresh("not-utf8-paths");
    HistoryWriter writer(history);
    writer.append("/home/ada/caf\xe9.txt", kEventCreated | kEventIsFile);
    writer.append("/home/ada/\x80lone", kEventInodeMetadata | kEventIsFile);
    writer.append("/home/ada/cut\xe2\x82", kEventRemoved | kEventIsDir);
    writer.append("/home/ada/two\nlines", kEventCreated | kEventIsFile);
    writer.append("", kEventMustScan);
    writer.flush();
    saveGoodSeed(seeds, "not-utf8-paths", packed(history));
  }
  {
    // Killed in the middle of a record; then written on by the next writer, which starts a new
    // segment past the IDs the torn bytes could have held.
    const std::string history = fresh("torn");
    {
      HistoryWriter writer(history);
      for (int i = 0; i < 5; ++i) {
        writer.append("/home/ada/draft-" + std::to_string(i), kEventModified | kEventIsFile);
      }
      writer.flush();
    }
    const fs::path segment = lastSegment(history);
    fs::resize_file(segment, fs::file_size(segment) - 9);
    saveSeed(seeds, "torn", packed(history));
    {
      HistoryWriter writer(history);
      writer.append("/home/ada/after-restart", kEventCreated | kEventIsFile);
      writer.flush();
    }
    saveGoodSeed(seeds, "written-after-torn", packed(history));
  }
  {
    const std::string history = fresh("empty");
    HistoryWriter writer(history);
    writer.flush();
    saveSeed(seeds, "empty", packed(history));
  }
  {
    // Near misses: a newer format, a flipped byte in a record and in a segment's header.
    const std::string history = fresh("damaged");
    {
      HistoryWriter writer(history);
      for (int i = 0; i < 4; ++i) {
        writer.append("/home/ada/file-" + std::to_string(i), kEventCreated | kEventIsFile);
      }
      writer.flush();
    }
    const std::string good = packed(history);
    std::string record = good;
    record[record.size() - 30] ^= 0x01;
    saveSeed(seeds, "damaged-record", record);
    std::string header = good;
    const size_t magic = header.find("VNTLEVTS");
    header[magic + 20] ^= 0x01;
    saveSeed(seeds, "damaged-header", header);
    std::string newer = good;
    newer.replace(newer.find("vantle-event-history 1"), 22, "vantle-event-history 2");
    saveSeed(seeds, "newer-format", newer);
  }
  fs::remove_all(work);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern =
      std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/vantle-history-fuzz-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) std::abort();
  folder = pattern;
  std::atexit(removeFolder);
  if (const char* seeds = std::getenv("VANTLE_FUZZ_WRITE_SEEDS")) {
    writeSeeds(seeds);
    std::exit(0);
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const Unpacked unpacked = unpack(std::string_view(reinterpret_cast<const char*>(data), size));
  const std::span<const HistoryFile> inMemory(files);
  if (!unpacked.throughFolder) {
    readAll(inMemory);
    return 0;
  }
  writeFolder();
  std::vector<SeenEvent> fromFolder, fromMemory;
  const HistoryPosition folderPosition = readAll(folder, &fromFolder);
  const HistoryPosition memoryPosition = readAll(inMemory, &fromMemory);
  if (folderPosition.uuid != memoryPosition.uuid ||
      folderPosition.lastEventId != memoryPosition.lastEventId || fromFolder != fromMemory) {
    broken("the files read alike from the folder and from memory");
  }
  return 0;
}
