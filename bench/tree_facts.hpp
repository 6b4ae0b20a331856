// What the benchmark's tree says about its files beyond their names: when each was modified, how
// big it is and, for a few, their tags, so that searches by date, size and tag find something.
//
// They are drawn from a random source of their own, after the names, so that the names (and what
// the name queries find) stay those of the tree without them. Times are fixed dates from 2015 to
// 2024, except for a few files in a thousand that are meant to be recent: those carry how many
// seconds before "now" they were changed, and the benchmark sets their times again each time it
// runs (`tree_generator --refresh`), so that "today" still finds them when the tree is days old.
// Most files stay empty; the others are given sizes by truncating them, which makes sparse files
// that take no room on the disk.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "bench/tree_generator.hpp"

namespace vantle::bench {

constexpr uint64_t kFactsSeed = 0x66616374730aULL;
// 2015-01-01 00:00 UTC, and ten years after it.
constexpr int64_t kOldestTime = 1'420'070'400;
constexpr int64_t kTimeSpan = 10 * 365 * 86'400;

// Recent files in a thousand, and how far back from now they go at most.
constexpr unsigned kRecentPerMille = 3;
constexpr int64_t kMostRecentAge = 3'600;
// Files in a thousand with a size (the rest are empty), and how their sizes fall.
constexpr unsigned kSizedPerMille = 100;
constexpr unsigned kLargePerMille = 50;    // of the sized ones: 1 MB to 50 MB
constexpr unsigned kMediumPerMille = 250;  // of the sized ones: 100 kB to 1 MB; the rest below
// Files in a thousand with tags, and the tags they draw from (as `user.xdg.tags` holds them).
constexpr unsigned kTaggedPerMille = 2;
constexpr auto kTags = std::to_array<std::string_view>(
    {"work", "urgent", "family", "work,urgent", "receipts", "travel,family"});
// The tag the benchmark asks for.
constexpr std::string_view kTagQuery = "urgent";

struct FileFacts {
  int64_t modified = 0;
  // Seconds before the time of the run at which the file was modified, or -1 for a fixed time.
  int64_t recentAge = -1;
  uint64_t size = 0;
  std::string_view tags;
};

inline FileFacts drawFacts(Random& random) {
  FileFacts facts;
  facts.modified = kOldestTime + static_cast<int64_t>(random.below(kTimeSpan));
  if (random.chance(kRecentPerMille)) {
    facts.recentAge = static_cast<int64_t>(random.below(kMostRecentAge));
  }
  if (random.chance(kSizedPerMille)) {
    if (random.chance(kLargePerMille)) {
      facts.size = random.between(1'000'001, 50'000'000);
    } else if (random.chance(kMediumPerMille * 1000 / (1000 - kLargePerMille))) {
      facts.size = random.between(100'000, 1'000'000);
    } else {
      facts.size = random.between(1, 99'999);
    }
  }
  if (random.chance(kTaggedPerMille)) facts.tags = kTags[random.below(kTags.size())];
  return facts;
}

// Gives the file `name` of the folder open as `folderFd` (whose path is `folderPath`) its size,
// time and tags. Returns 0, or the errno of the call that failed. A file system without extended
// attributes (ENOTSUP) gives the file no tags and is no failure.
int applyFacts(int folderFd, const std::string& folderPath, const std::string& name,
               const FileFacts& facts);

// One recent file: its path below the tree and how long before the run it was changed.
struct RecentFile {
  std::string path;
  int64_t age = 0;
};

// Writes the list of recent files to `listPath` ("age path" lines) and reads it back. False, with
// errno set, when the file cannot be written or read.
bool writeRecentList(const std::string& listPath, const std::vector<RecentFile>& files);
// Sets the times of the files of the list at `listPath`, below `tree`, to their age before now.
// Returns an error message, or nothing.
std::string refreshRecentFiles(const std::string& listPath, const std::string& tree);

}  // namespace vantle::bench
