// The event history on disk: what a writer appends a reader gets back, across restarts, size
// bounds and damage.
#include "platform/event_history.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <ostream>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "tests/support/sandbox.hpp"
#include "tests/support/scoped_environment.hpp"

namespace vantle::platform {
namespace event_history_test {
namespace {

namespace fs = std::filesystem;

// An event with its own copy of the path, so it does not depend on how long the batch it came in
// lives.
struct Event {
  uint64_t id;
  uint32_t flags;
  std::string path;
  bool operator==(const Event&) const = default;
};

[[maybe_unused]] void PrintTo(const Event& event, std::ostream* out) {
  *out << "{" << event.id << ", 0x" << std::hex << event.flags << std::dec << ", \"" << event.path
       << "\"}";
}

// How readers mark lost events: one event with both flags and the path "/", carrying the ID of the
// first event that follows the loss.
constexpr uint32_t kGap = kEventUserDropped | kEventMustScan;

// Comparing two results also compares how the events were split into batches, not only the events
// themselves.
struct ReadResult {
  HistoryRead how;
  std::vector<Event> events;
  size_t batches = 0;
  size_t largestBatch = 0;
  bool operator==(const ReadResult&) const = default;
};

// `source` is a folder, or its files in memory.
template <class Source>
ReadResult readAll(const Source& source, uint64_t since = 0) {
  ReadResult result;
  result.how = readHistory(source, since, [&](std::span<const HistoryEvent> batch) {
    ++result.batches;
    result.largestBatch = std::max(result.largestBatch, batch.size());
    for (const HistoryEvent& event : batch) {
      result.events.push_back({event.id, event.flags, std::string(event.path)});
    }
    // Returning true asks for the next batch; false would end the read with HistoryRead::stopped.
    return true;
  });
  return result;
}

std::vector<std::string> segmentFiles(const std::string& folder) {
  std::vector<std::string> files;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.path().filename().string().rfind("events-", 0) == 0) {
      files.push_back(entry.path().string());
    }
  }
  // The first ID in a segment's name is padded with zeros to 20 digits, so sorting by name is
  // sorting by ID, and the last file is the newest segment.
  std::sort(files.begin(), files.end());
  return files;
}

// Counts the segments only. The identity file is left out of the size that the tests compare with
// the bound.
uint64_t folderBytes(const std::string& folder) {
  uint64_t total = 0;
  for (const std::string& file : segmentFiles(folder)) total += fs::file_size(file);
  return total;
}

bool isCanonicalUuid(const std::string& text) {
  if (text.size() != 36) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    const bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
    // Refuses both a missing hyphen at the four fixed places and an extra one elsewhere.
    if (hyphen != (text[i] == '-')) return false;
    if (!hyphen && !std::isxdigit(static_cast<unsigned char>(text[i]))) return false;
  }
  return true;
}

// Writes in place without shortening the file, so the bytes around the range stay. An offset equal
// to the file's size appends.
void overwrite(const std::string& file, off_t offset, const std::string& bytes) {
  const int fd = ::open(file.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), offset), static_cast<ssize_t>(bytes.size()));
  ::close(fd);
}

// CRC-32C bit by bit, apart from the writer's own tables and instruction.
uint32_t crc32cBitwise(const std::string& bytes) {
  uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char byte : bytes) {
    crc ^= byte;
    // The subtraction gives all ones when the lowest bit is set and zero otherwise, so the
    // polynomial is mixed in only for a set bit, without a branch.
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0x82F63B78u & (0u - (crc & 1)));
  }
  return ~crc;
}

// The lowest byte comes first: 1 in 4 bytes is 01 00 00 00, and 258 in 2 bytes is 02 01.
std::string littleEndian(uint64_t value, size_t bytes) {
  std::string out;
  for (size_t i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
  return out;
}

// A whole segment header, as the documented layout has it.
std::string segmentHeader(uint64_t firstId) {
  // The header is 24 bytes: magic 8, version 4, checksum 4, first ID 8. The checksum covers the
  // fields on both sides of it but not itself, so it is worked out over the two parts joined
  // without the gap.
  const std::string magicAndVersion = std::string("VNTLEVTS") + littleEndian(1, 4);
  return magicAndVersion +
         littleEndian(crc32cBitwise(magicAndVersion + littleEndian(firstId, 8)), 4) +
         littleEndian(firstId, 8);
}

std::string segmentPath(const std::string& folder, uint64_t firstId) {
  // The largest 64-bit number has exactly 20 digits, so the count of zeros cannot drop below 0. ID
  // 3 becomes nineteen zeros and a 3.
  const std::string digits = std::to_string(firstId);
  return folder + "/events-" + std::string(20 - digits.size(), '0') + digits;
}

class EventHistoryTest : public ::testing::Test {
 protected:
  testing::Sandbox sandbox;
  std::string folder = sandbox.stateHome + "/vantle/event-history";
};

TEST_F(EventHistoryTest, FolderFollowsTheStateHome) {
  testing::ScopedEnvironment state("XDG_STATE_HOME", sandbox.stateHome.c_str());
  EXPECT_EQ(eventHistoryFolder(), folder);
  // Shadows the value set above until the end of the test. A relative state home is passed over,
  // and the default folder under HOME is used.
  testing::ScopedEnvironment relative("XDG_STATE_HOME", "relative/state");
  testing::ScopedEnvironment home("HOME", sandbox.home.c_str());
  EXPECT_EQ(eventHistoryFolder(), sandbox.home + "/.local/state/vantle/event-history");
}

TEST_F(EventHistoryTest, NoHistory) {
  // Asking for the position of a history that does not exist is no error: the identity is empty
  // and the last ID is 0.
  EXPECT_EQ(readHistoryPosition(folder).uuid, "");
  EXPECT_EQ(readHistoryPosition(folder).lastEventId, 0u);
  EXPECT_EQ(readAll(folder).how, HistoryRead::missing);
}

TEST_F(EventHistoryTest, NewHistoryIsEmptyWithAnIdentity) {
  {
    HistoryWriter writer(folder);
    EXPECT_TRUE(writer.created());
    EXPECT_TRUE(isCanonicalUuid(writer.position().uuid)) << writer.position().uuid;
    EXPECT_EQ(writer.position().lastEventId, 0u);
  }
  const HistoryPosition position = readHistoryPosition(folder);
  EXPECT_TRUE(isCanonicalUuid(position.uuid));
  EXPECT_EQ(position.lastEventId, 0u);
  const ReadResult read = readAll(folder);
  // An empty history reads as complete, which sets it apart from a missing one, and the callback
  // is not called with an empty batch.
  EXPECT_EQ(read.how, HistoryRead::complete);
  EXPECT_EQ(read.batches, 0u);
  // The history names the user's files: only the user may look into it.
  struct stat info {};
  ASSERT_EQ(::stat(folder.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST_F(EventHistoryTest, FilesHaveTheDocumentedLayout) {
  std::string uuid;
  {
    HistoryWriter writer(folder);
    uuid = writer.position().uuid;
    writer.append("/a", kEventCreated);
  }
  std::ifstream identity(folder + "/identity");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(identity), {}),
            "vantle-event-history 1\n" + uuid + "\n");
  EXPECT_EQ(uuid[14], '4') << "a random (version 4) UUID";

  ASSERT_EQ(segmentFiles(folder),
            std::vector<std::string>{folder + "/events-00000000000000000001"});
  // The writer's scope has ended by now, so its buffered record has reached the file.
  std::ifstream segment(folder + "/events-00000000000000000001", std::ios::binary);
  const std::string bytes(std::istreambuf_iterator<char>(segment), {});
  // Little-endian throughout; the checksums are CRC-32C, worked out independently.
  const std::string expected = std::string("VNTLEVTS") +               // magic
                               std::string("\x01\0\0\0", 4) +          // version
                               std::string("\x3c\x57\x83\x93", 4) +    // header CRC
                               std::string("\x01\0\0\0\0\0\0\0", 8) +  // first ID
                               std::string("\x06\x0a\xbe\xb0", 4) +    // record CRC
                               std::string("\x02\0\0\0", 4) +          // path length
                               std::string("\x01\0\0\0\0\0\0\0", 8) +  // ID
                               std::string("\0\x01\0\0", 4) + "/a";    // flags, path
  // 46 bytes in all: 24 of header, 20 of fixed record fields (4 + 4 + 8 + 4) and 2 of path.
  // Comparing the whole file also rules out padding or a trailer.
  EXPECT_EQ(bytes, expected);
}

TEST_F(EventHistoryTest, RoundTripKeepsEveryByteOfThePath) {
  // The paths include a tab, a line break, bytes that are not UTF-8, one longer than PATH_MAX and
  // an empty one; the last event has every flag bit set. The format stores lengths instead of
  // separators, so no byte needs escaping.
  const std::vector<Event> appended = {
      {1, kEventCreated | kEventIsFile, "/home/u/plain.txt"},
      {2, kEventModified | kEventIsFile, "/home/u/tab\there"},
      {3, kEventRenamed | kEventIsDir, "/home/u/new\nline"},
      {4, kEventRemoved | kEventIsFile, std::string("/home/u/bad-\xff\xfe-utf8")},
      {5, kEventInodeMetadata, "/home/u/ünïcødé"},
      {6, kEventMustScan | kEventIsDir, "/"},
      {7, kEventCreated, "/" + std::string(5000, 'x')},
      {8, 0xFFFFFFFFu, ""},
  };
  {
    HistoryWriter writer(folder);
    for (const Event& event : appended) {
      EXPECT_EQ(writer.append(event.path, event.flags), event.id);
    }
    EXPECT_EQ(writer.position().lastEventId, 8u);
    writer.flush();
    // Flushed events are there for a reader while the writer still runs.
    EXPECT_EQ(readAll(folder).events, appended);
  }
  EXPECT_EQ(readHistoryPosition(folder).lastEventId, 8u);
  // `since` is exclusive: 3 gives events 4 to 8. Both 8 and 100, past the last event, give none,
  // and the read still counts as complete.
  for (uint64_t since : {0, 3, 7, 8, 100}) {
    std::vector<Event> expected;
    for (const Event& event : appended) {
      if (event.id > since) expected.push_back(event);
    }
    const ReadResult read = readAll(folder, since);
    EXPECT_EQ(read.how, HistoryRead::complete) << since;
    EXPECT_EQ(read.events, expected) << "since " << since;
  }
}

TEST_F(EventHistoryTest, ManyEventsComeInBoundedBatchesAndTheCallerMayStop) {
  {
    HistoryWriter writer(folder);
    for (int i = 0; i < 10000; ++i) writer.append("/home/u/f" + std::to_string(i), kEventCreated);
  }
  const ReadResult read = readAll(folder);
  ASSERT_EQ(read.events.size(), 10000u);
  // With at most 4096 events in a batch, 10000 events need at least three.
  EXPECT_GT(read.batches, 1u);
  EXPECT_LE(read.largestBatch, 4096u);
  for (size_t i = 0; i < read.events.size(); ++i) {
    ASSERT_EQ(read.events[i].id, i + 1);
    ASSERT_EQ(read.events[i].path, "/home/u/f" + std::to_string(i));
  }

  size_t calls = 0;
  EXPECT_EQ(readHistory(folder, 0,
                        [&](std::span<const HistoryEvent>) {
                          ++calls;
                          return false;
                        }),
            HistoryRead::stopped);
  // The refusal takes effect at once: no second batch is offered after the first returned false,
  // although more events are waiting.
  EXPECT_EQ(calls, 1u);
}

TEST_F(EventHistoryTest, IdsGrowAndIdentityStaysAcrossReopen) {
  std::string uuid;
  {
    HistoryWriter writer(folder);
    uuid = writer.position().uuid;
    writer.append("/a", kEventCreated);
    writer.append("/b", kEventCreated);
  }
  {
    HistoryWriter writer(folder);
    EXPECT_FALSE(writer.created());
    EXPECT_EQ(writer.position().uuid, uuid);
    EXPECT_EQ(writer.position().lastEventId, 2u);
    // Numbering goes on from the stored events: two were written before the reopening, so this one
    // is 3.
    EXPECT_EQ(writer.append("/c", kEventCreated), 3u);
  }
  EXPECT_EQ(readHistoryPosition(folder).uuid, uuid);
  EXPECT_EQ(readHistoryPosition(folder).lastEventId, 3u);
  EXPECT_EQ(readAll(folder).events,
            (std::vector<Event>{
                {1, kEventCreated, "/a"}, {2, kEventCreated, "/b"}, {3, kEventCreated, "/c"}}));

  // A history removed and made again is another history.
  fs::remove_all(folder);
  HistoryWriter writer(folder);
  EXPECT_TRUE(writer.created());
  EXPECT_TRUE(isCanonicalUuid(writer.position().uuid));
  // IDs start over in a new history, so a saved ID alone could not show that it belongs to another
  // one. The changed identity does.
  EXPECT_NE(writer.position().uuid, uuid);
}

TEST_F(EventHistoryTest, SizeBoundDropsOldEventsAndReadersFromBeforeGetAGap) {
  constexpr uint64_t kMaxBytes = 16 * 1024;
  // The path is 61 bytes long, so each record takes 20 + 61 = 81 bytes and 3000 of them take
  // 243000.
  const std::string path = "/home/user/Documents/projects/report-" + std::string(24, 'q');
  constexpr uint64_t kEvents = 3000;  // about 240 kB: many times the bound
  {
    HistoryWriter writer(folder, kMaxBytes);
    for (uint64_t i = 1; i <= kEvents; ++i) writer.append(path, kEventModified);
    writer.flush();
    // Old segments are dropped whole, and the total may pass the bound by at most one record:
    // 16384 + 81 = 16465 bytes.
    EXPECT_LE(folderBytes(folder), kMaxBytes + 20 + path.size());
  }
  EXPECT_LE(folderBytes(folder), kMaxBytes + 20 + path.size());
  EXPECT_GT(segmentFiles(folder).size(), 2u);
  EXPECT_EQ(readHistoryPosition(folder).lastEventId, kEvents);

  const ReadResult fromStart = readAll(folder, 0);
  ASSERT_GE(fromStart.events.size(), 2u);
  const Event& gap = fromStart.events[0];
  EXPECT_EQ(gap.flags, kGap);
  EXPECT_EQ(gap.path, "/");
  EXPECT_GT(gap.id, 1u);
  EXPECT_EQ(fromStart.events[1].id, gap.id) << "the gap carries the ID of the first event kept";
  for (size_t i = 1; i < fromStart.events.size(); ++i) {
    // The gap and the first kept event share an ID, so from index 1 on the ID is the gap's plus
    // the index less 1, with no hole between.
    ASSERT_EQ(fromStart.events[i].id, gap.id + i - 1);
    ASSERT_EQ(fromStart.events[i].flags, kEventModified);
  }
  EXPECT_EQ(fromStart.events.back().id, kEvents);
  // Most of what the bound allows is kept.
  EXPECT_GT(fromStart.events.size(), kMaxBytes / 2 / (20 + path.size()));

  // From just before the first kept event nothing is lost; from before that, something is.
  EXPECT_EQ(readAll(folder, gap.id - 1).events.front(), (Event{gap.id, kEventModified, path}));
  // This reader still lacks the event just before the first kept one, which is gone, so it is told
  // of the loss.
  EXPECT_EQ(readAll(folder, gap.id - 2).events.front(), (Event{gap.id, kGap, "/"}));
  // From 2995, only events 2996 to 3000 are due, and nothing that was dropped concerns this
  // reader.
  const ReadResult recent = readAll(folder, kEvents - 5);
  ASSERT_EQ(recent.events.size(), 5u);
  EXPECT_EQ(recent.events.front().id, kEvents - 4);

  // A writer opened with a smaller bound trims at once.
  HistoryWriter smaller(folder, 4096);
  // Nothing has been appended through this writer yet, so the bound holds exactly, without the
  // allowance of one record.
  EXPECT_LE(folderBytes(folder), 4096u);
}

// The files of a folder, each read whole, in the order the folder lists them.
std::vector<std::pair<std::string, std::string>> filesOf(const std::string& folder) {
  std::vector<std::pair<std::string, std::string>> files;
  for (const auto& entry : fs::directory_iterator(folder)) {
    std::ifstream in(entry.path(), std::ios::binary);
    files.emplace_back(entry.path().filename().string(),
                       std::string(std::istreambuf_iterator<char>(in), {}));
  }
  return files;
}

std::vector<HistoryFile> inMemory(const std::vector<std::pair<std::string, std::string>>& files) {
  std::vector<HistoryFile> views;
  for (const auto& [name, bytes] : files) views.push_back({name, bytes});
  return views;
}

// A history with dropped segments (a gap at the start), a torn end and a file that is no
// segment reads the same from its files in memory as from its folder, from any start.
TEST_F(EventHistoryTest, FilesInMemoryReadAsTheirFolder) {
  {
    HistoryWriter writer(folder, 4096);
    // A record takes at most 39 bytes, so 300 of them come to more than 11 kB, well over the bound
    // of 4096. That makes the writer drop early segments.
    for (int i = 0; i < 300; ++i) writer.append("/home/user/file-" + std::to_string(i), i);
    writer.flush();
  }
  const std::vector<std::string> segments = segmentFiles(folder);
  ASSERT_GT(segments.size(), 2u);
  // Cutting 5 bytes leaves record 300 shorter than its stated length, so 299 becomes the last ID.
  fs::resize_file(segments.back(), fs::file_size(segments.back()) - 5);
  // It has the prefix of a segment but no number. It is made only after `segments` was listed,
  // since it would sort behind the real ones and be taken for the newest.
  std::ofstream(folder + "/events-not-a-segment") << "x";
  const auto files = filesOf(folder);
  const std::vector<HistoryFile> memory = inMemory(files);

  const HistoryPosition position = readHistoryPosition(folder);
  EXPECT_EQ(readHistoryPosition(memory).uuid, position.uuid);
  EXPECT_EQ(readHistoryPosition(memory).lastEventId, position.lastEventId);
  EXPECT_EQ(position.lastEventId, 299u);
  // The starts cover the dropped beginning, the kept part, the exact end and a point far beyond
  // it.
  for (uint64_t since : {uint64_t{0}, uint64_t{250}, position.lastEventId, uint64_t{UINT64_MAX}}) {
    const ReadResult fromFolder = readAll(folder, since);
    EXPECT_EQ(readAll(memory, since), fromFolder) << "from " << since;
  }
  EXPECT_EQ(readAll(memory).events.front().flags, kGap);
}

// As in a folder, of two files of one name only the first counts, and without an identity (or
// with one that does not read) there is no history.
TEST(EventHistoryInMemoryTest, TheFirstFileOfANameCountsAndAnIdentityIsNeeded) {
  testing::Sandbox sandbox;
  const std::string folder = sandbox.stateHome + "/history";
  {
    HistoryWriter writer(folder);
    writer.append("/a", kEventCreated);
    writer.append("/b", kEventCreated);
    writer.flush();
  }
  const auto files = filesOf(folder);
  std::vector<HistoryFile> memory = inMemory(files);
  std::vector<HistoryFile> repeated = memory;
  // Damaged copies placed behind the good files must change nothing, since the first file of each
  // name has already been chosen.
  for (const HistoryFile& file : memory) repeated.push_back({file.name, "damaged"});
  EXPECT_EQ(readAll(repeated), readAll(folder));
  EXPECT_EQ(readAll(folder).events.size(), 2u);

  std::vector<HistoryFile> damagedFirst;
  for (const HistoryFile& file : memory) damagedFirst.push_back({file.name, "damaged"});
  damagedFirst.insert(damagedFirst.end(), memory.begin(), memory.end());
  // The good identity further on does not replace the damaged one, so the intact segments are not
  // enough for a history.
  EXPECT_EQ(readAll(damagedFirst).how, HistoryRead::missing);
  EXPECT_EQ(readHistoryPosition(damagedFirst).uuid, "");

  std::erase_if(memory, [](const HistoryFile& file) { return file.name == "identity"; });
  EXPECT_EQ(readAll(memory).how, HistoryRead::missing);
  EXPECT_EQ(readHistoryPosition(memory).lastEventId, 0u);
}

TEST_F(EventHistoryTest, TornLastRecordIsNotDeliveredAndItsIdIsNotReused) {
  {
    HistoryWriter writer(folder);
    for (const char* path : {"/one", "/two", "/three"}) writer.append(path, kEventCreated);
  }
  const std::string segment = segmentFiles(folder).back();
  // The record of "/three" is 26 bytes, of which 23 remain: its fixed fields are whole, but the
  // path is too short.
  fs::resize_file(segment, fs::file_size(segment) - 3);  // a kill in the middle of a write

  EXPECT_EQ(readHistoryPosition(folder).lastEventId, 2u);
  EXPECT_EQ(readAll(folder).events,
            (std::vector<Event>{{1, kEventCreated, "/one"}, {2, kEventCreated, "/two"}}));

  uint64_t next = 0;
  {
    HistoryWriter writer(folder);
    next = writer.append("/four", kEventCreated);
  }
  // Event 3 may have been seen before it was torn, so the ID is never used again; a reader from
  // before the tear learns that something was lost.
  EXPECT_GT(next, 3u);
  const ReadResult read = readAll(folder);
  EXPECT_EQ(read.events, (std::vector<Event>{{1, kEventCreated, "/one"},
                                             {2, kEventCreated, "/two"},
                                             {next, kGap, "/"},
                                             {next, kEventCreated, "/four"}}));
  // A reader that starts just before the new event has nothing missing in between, so it gets no
  // gap.
  EXPECT_EQ(readAll(folder, next - 1).events, (std::vector<Event>{{next, kEventCreated, "/four"}}));
}

TEST_F(EventHistoryTest, GarbageInTheMiddleBecomesAGap) {
  constexpr uint64_t kMaxBytes = 64 * 1024;  // segments of 8 kB
  {
    HistoryWriter writer(folder, kMaxBytes);
    // The 800 records take about 27 kB, less than the bound. Nothing is dropped, and an event's ID
    // is its place in `before` plus 1.
    for (int i = 1; i <= 800; ++i) writer.append("/data/file-" + std::to_string(i), kEventModified);
  }
  const std::vector<std::string> segments = segmentFiles(folder);
  ASSERT_GE(segments.size(), 3u);
  const std::vector<Event> before = readAll(folder).events;
  ASSERT_EQ(before.size(), 800u);

  // Scribble over the middle of the first segment.
  const uint64_t firstSize = fs::file_size(segments[0]);
  // 40 bytes are more than the longest record here, 34 bytes. The record lengths lead from one
  // record to the next, so the rest of this segment is lost with the damaged part.
  overwrite(segments[0], static_cast<off_t>(firstSize / 2), std::string(40, '\x5a'));
  const std::string secondName = fs::path(segments[1]).filename().string();
  // Skips the 7 characters of "events-". The number is read as decimal, so its leading zeros do no
  // harm.
  const uint64_t secondFirst = std::stoull(secondName.substr(7));

  const ReadResult read = readAll(folder);
  EXPECT_EQ(read.how, HistoryRead::complete);
  const auto gap = std::find(read.events.begin(), read.events.end(), Event{secondFirst, kGap, "/"});
  ASSERT_NE(gap, read.events.end());
  const size_t kept = static_cast<size_t>(gap - read.events.begin());
  EXPECT_GT(kept, 0u);
  // The first segment held the IDs below `secondFirst`, so fewer than `secondFirst` - 1 events
  // shows that some were lost to the damage.
  EXPECT_LT(kept, secondFirst - 1);
  // Before the damage and from the next segment on, exactly what was written.
  EXPECT_TRUE(std::equal(read.events.begin(), gap, before.begin()));
  // The event with ID `secondFirst` stands at index `secondFirst` - 1 of the full list. The gap
  // itself is stepped over, since it was not in what was written.
  EXPECT_TRUE(std::equal(gap + 1, read.events.end(), before.begin() + (secondFirst - 1)));

  // A whole segment of garbage, header included, is skipped the same way.
  overwrite(segments[1], 0, std::string(64, '\0'));
  const ReadResult worse = readAll(folder);
  EXPECT_EQ(worse.how, HistoryRead::complete);
  EXPECT_EQ(worse.events.back(), before.back());
}

TEST_F(EventHistoryTest, SegmentsThatOverlapStillGiveEachEventOnceInOrder) {
  {
    HistoryWriter writer(folder, 64 * 1024);  // segments of 8 kB
    for (int i = 1; i <= 800; ++i) writer.append("/data/file-" + std::to_string(i), kEventModified);
  }
  const std::vector<std::string> segments = segmentFiles(folder);
  ASSERT_GE(segments.size(), 3u);
  const std::vector<Event> before = readAll(folder).events;
  ASSERT_EQ(before.size(), 800u);

  // The records of the last segment, whole and with their checksums, appended to the first: the
  // first now runs on past every later segment's first ID. Those segments must still be read.
  std::ifstream last(segments.back(), std::ios::binary);
  std::string records((std::istreambuf_iterator<char>(last)), std::istreambuf_iterator<char>());
  // Removes the 24 bytes of segment header, so that only records follow the first segment's own.
  records.erase(0, 24);
  overwrite(segments[0], static_cast<off_t>(fs::file_size(segments[0])), records);

  // 150 starts inside the first segment, the one with the added records. Those with high IDs must
  // not make the reader pass over the segments between, nor be given a second time when the last
  // segment is reached.
  for (uint64_t since : {uint64_t{0}, uint64_t{150}}) {
    const ReadResult read = readAll(folder, since);
    EXPECT_EQ(read.how, HistoryRead::complete);
    EXPECT_EQ(read.events,
              std::vector<Event>(before.begin() + static_cast<long>(since), before.end()));
  }
}

TEST_F(EventHistoryTest, GarbageInTheLastSegmentEndsTheReadAndTheWriterGoesOnAfterIt) {
  {
    HistoryWriter writer(folder);
    for (int i = 1; i <= 20; ++i) writer.append("/f" + std::to_string(i), kEventCreated);
  }
  const std::string segment = segmentFiles(folder).back();
  // The paths "/f1" to "/f9" have 3 bytes, so their records have 23. The sixth starts at 24 + 115
  // = 139, and the text, also 23 bytes long, covers it entirely.
  overwrite(segment, 24 + 5 * 23, "garbage garbage garbage");  // inside the sixth record
  EXPECT_EQ(readAll(folder).events.size(), 5u);
  EXPECT_EQ(readHistoryPosition(folder).lastEventId, 5u);

  HistoryWriter writer(folder);
  const uint64_t next = writer.append("/after", kEventCreated);
  writer.flush();
  // IDs up to 20 had been handed out, though only 5 can still be read. The writer must pass them
  // all, or a reader that has seen event 20 would miss the new one.
  EXPECT_GT(next, 20u);
  const std::vector<Event> events = readAll(folder, 20).events;
  // Even a reader that already had event 20 gets a gap, because the skipped IDs might have been
  // events.
  EXPECT_EQ(events, (std::vector<Event>{{next, kGap, "/"}, {next, kEventCreated, "/after"}}));
}

TEST_F(EventHistoryTest, NewerFormatIsRefusedAndLeftAlone) {
  fs::create_directories(folder);
  const std::string identity = "vantle-event-history 99\nsomething newer\n";
  std::ofstream(folder + "/identity") << identity;

  EXPECT_EQ(readHistoryPosition(folder).uuid, "");
  EXPECT_EQ(readHistoryPosition(folder).lastEventId, 0u);
  EXPECT_EQ(readAll(folder).how, HistoryRead::missing);
  // Readers report such a history as missing, but a writer has to throw: starting a new one would
  // destroy what a newer program wrote.
  try {
    HistoryWriter writer(folder);
    ADD_FAILURE() << "a writer opened a history of a newer format";
  } catch (const std::system_error& error) {
    EXPECT_EQ(error.code(), std::errc::not_supported);
  }
  std::ifstream in(folder + "/identity");
  // The file is compared byte for byte, after both the readers and the refused writer have been at
  // it.
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), identity);
}

TEST_F(EventHistoryTest, UnreadableIdentityStartsANewHistory) {
  {
    HistoryWriter writer(folder);
    writer.append("/old", kEventCreated);
  }
  // This text names no format at all, unlike an identity with a higher version number, so the
  // writer may replace the history instead of refusing it.
  std::ofstream(folder + "/identity", std::ios::trunc) << "not an identity";
  EXPECT_EQ(readAll(folder).how, HistoryRead::missing);
  HistoryWriter writer(folder);
  EXPECT_TRUE(writer.created());
  EXPECT_EQ(writer.append("/new", kEventCreated), 1u);
  writer.flush();
  // The event "/old" must not come back under the new identity, although its segment had the same
  // first ID as the new one.
  EXPECT_EQ(readAll(folder).events, (std::vector<Event>{{1, kEventCreated, "/new"}}));
}

TEST_F(EventHistoryTest, SecondWriterIsRefused) {
  // Held by pointer so that it can be closed in the middle of the test, which frees the history
  // for the third writer.
  auto first = std::make_unique<HistoryWriter>(folder);
  try {
    HistoryWriter second(folder);
    ADD_FAILURE() << "two writers on one history";
  } catch (const std::system_error& error) {
    EXPECT_EQ(error.code(), std::errc::resource_unavailable_try_again);
  }
  // The refused attempt must leave the first writer working, and the event appended now must reach
  // the next one.
  first->append("/kept", kEventCreated);
  first.reset();
  HistoryWriter again(folder);
  EXPECT_EQ(again.position().lastEventId, 1u);
}

// What may stand, damaged, after the last whole segment. (A FIFO there is the programs' end to
// end tests': a reader without the fix would hang here rather than fail.)
struct DamagedSegmentCase {
  const char* name;
  // Only the name claims this ID; the content does not back it up. Believing the name would leave
  // a writer with no IDs to give when it is the largest one.
  uint64_t firstId;  // its name
  enum { empty, garbage } kind;
};

class DamagedLastSegmentTest : public EventHistoryTest,
                               public ::testing::WithParamInterface<DamagedSegmentCase> {};

TEST_P(DamagedLastSegmentTest, TheWriterSkipsItAsReadersDoAndItsIdsGoOn) {
  {
    HistoryWriter writer(folder);
    writer.append("/one", kEventCreated);
    writer.append("/two", kEventCreated);
  }
  const std::string damaged = segmentPath(folder, GetParam().firstId);
  switch (GetParam().kind) {
    case DamagedSegmentCase::empty:
      // The braces matter: with parentheses this statement would declare a new stream called
      // `damaged` and create no file.
      std::ofstream{damaged};
      break;
    case DamagedSegmentCase::garbage:
      std::ofstream(damaged) << std::string(200, '\x5a');
      break;
  }
  EXPECT_EQ(readHistoryPosition(folder).lastEventId, 2u);

  // The first start has to deal with the damaged file, and the second shows that what it left
  // behind opens normally. The events get IDs 3 and 4.
  for (int start = 0; start < 2; ++start) {
    HistoryWriter writer(folder);
    EXPECT_FALSE(writer.created());
    EXPECT_EQ(writer.append("/more", kEventModified), 3u + static_cast<uint64_t>(start));
  }
  // Looks at the folder entry itself without following a link. In the cases named for ID 3 this
  // also shows that event 3 did not start a segment of its own, but went into the existing one.
  EXPECT_FALSE(fs::exists(fs::symlink_status(damaged)));
  EXPECT_EQ(readHistoryPosition(folder).lastEventId, 4u);
  // The damaged file held no events, so no ID was skipped and no gap is reported.
  EXPECT_EQ(readAll(folder, 2).events,
            (std::vector<Event>{{3, kEventModified, "/more"}, {4, kEventModified, "/more"}}));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DamagedLastSegmentTest,
    ::testing::Values(
        DamagedSegmentCase{"EmptyWithTheLargestId", UINT64_MAX, DamagedSegmentCase::empty},
        DamagedSegmentCase{"GarbageWithTheLargestId", UINT64_MAX, DamagedSegmentCase::garbage},
        DamagedSegmentCase{"EmptyNextInLine", 3, DamagedSegmentCase::empty},
        DamagedSegmentCase{"GarbageNextInLine", 3, DamagedSegmentCase::garbage}),
    [](const auto& info) { return std::string(info.param.name); });

// Expects `attempt` to throw the error for used up IDs, checking both its code and its wording. An
// exception of another type escapes and fails the test.
void expectNoIdsLeft(const std::function<void()>& attempt) {
  try {
    attempt();
    ADD_FAILURE() << "an event ID past the largest one";
  } catch (const std::system_error& error) {
    EXPECT_EQ(error.code(), std::errc::value_too_large);
    EXPECT_NE(std::string(error.what()).find("used up its event IDs"), std::string::npos)
        << error.what();
  }
}

TEST_F(EventHistoryTest, IdsEndAtTheLargestWithAnErrorAndNeverWrap) {
  { HistoryWriter writer(folder); }
  // A whole segment whose IDs begin two below the largest.
  std::ofstream(segmentPath(folder, UINT64_MAX - 1), std::ios::binary)
      << segmentHeader(UINT64_MAX - 1);
  {
    HistoryWriter writer(folder);
    // The planted segment has a header but no records, so the first event takes the very ID in its
    // name.
    EXPECT_EQ(writer.append("/last-but-one", kEventCreated), UINT64_MAX - 1);
    EXPECT_EQ(writer.append("/last", kEventCreated), UINT64_MAX);
    // The next ID would wrap round to 0, which readers could no longer tell from "nothing read
    // yet". The append fails instead, and the two events before it stay readable.
    expectNoIdsLeft([&] { writer.append("/wrapped", kEventCreated); });
  }
  const ReadResult read = readAll(folder, UINT64_MAX - 2);
  EXPECT_EQ(read.events, (std::vector<Event>{{UINT64_MAX - 1, kEventCreated, "/last-but-one"},
                                             {UINT64_MAX, kEventCreated, "/last"}}));
  EXPECT_EQ(readHistoryPosition(folder).lastEventId, UINT64_MAX);
  HistoryWriter again(folder);
  // Opening the full history still works, and the limit is found again from the files, not just
  // remembered by the writer that reached it.
  expectNoIdsLeft([&] { again.append("/wrapped", kEventCreated); });
}

TEST_F(EventHistoryTest, ATornEndThatWouldSkipPastTheLargestIdIsRefused) {
  { HistoryWriter writer(folder); }
  // Room for five records' worth of torn bytes, and only one ID left above the first.
  std::ofstream(segmentPath(folder, UINT64_MAX - 1), std::ios::binary)
      << segmentHeader(UINT64_MAX - 1) << std::string(100, '\x5a');
  // A record takes at least 20 bytes, so 100 torn bytes may have held five IDs, while only two
  // exist from the segment's first one on. The constructor itself throws, before an event is
  // offered.
  expectNoIdsLeft([&] { HistoryWriter writer(folder); });
  // The refusal leaves the segment in place instead of clearing it away as a damaged one.
  EXPECT_TRUE(fs::exists(segmentPath(folder, UINT64_MAX - 1)));
}

}  // namespace
}  // namespace event_history_test
}  // namespace vantle::platform
