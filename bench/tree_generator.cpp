// Writes the benchmark's file tree: about a million entries shaped like a person's home folder,
// identical on every run.
//
// The tree is planned in memory first, depth first from the top, by giving each folder a budget
// of entries to hold below it. A folder keeps some files (a handful usually, a few hundred at
// times, thousands in a few large folders of photos or logs), then splits what is left of its
// budget between subfolders by random weights. How many subfolders is drawn around the fan-out
// that would end the branch near the depth drawn for it (four to seven levels below the top, four
// more in one branch in ten), so most entries lie three to ten deep; bushy folders, chains of
// single folders (the shape of src/main/java/com/...) and uneven shares vary the shape.
//
// Writing is cheap system calls only: folders are made in plan order (a parent before its
// children), then empty files are made with mknodat from a few threads, folder by folder.
//
// Usage: tree_generator --version
//        tree_generator CACHE_FOLDER [PATHS]
//        tree_generator --refresh CACHE_FOLDER
// makes CACHE_FOLDER/tree with PATHS entries (1,000,000 by default), with the files' times, sizes
// and tags of tree_facts.hpp, CACHE_FOLDER/recent, the files meant to be recent, and then, only
// once the tree is complete, CACHE_FOLDER/stamp: key=value lines with the version, the counts,
// and the queries the benchmark runs against this tree. --refresh sets the recent files' times
// again, to their ages before now.
#include "bench/tree_generator.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include "bench/tree_facts.hpp"

namespace vantle::bench {
namespace {

// A range of counts and how often it is drawn.
struct CountBucket {
  unsigned weight;
  unsigned low;
  unsigned high;
};

// Files in an ordinary folder: mostly a handful, sometimes a few hundred. The large folders of
// thousands are drawn separately.
constexpr std::array<CountBucket, 6> kFileCounts{
    {{3, 0, 0}, {15, 1, 3}, {25, 4, 10}, {30, 11, 30}, {20, 31, 100}, {7, 101, 400}}};
// Below this depth every folder takes the rest of its budget as files.
constexpr unsigned kMaxDepth = 24;
// A large folder takes this many files; one in kLargeFolderOdds folders with room is one.
constexpr unsigned kLargeFolderLow = 2000;
constexpr unsigned kLargeFolderHigh = 8000;
constexpr unsigned kLargeFolderOdds = 12;
// Where the folders of a branch mostly end; a few branches (source trees, say) go further.
constexpr unsigned kLastDepthLow = 4;
constexpr unsigned kLastDepthHigh = 7;
constexpr unsigned kDeepBranchPerMille = 100;
constexpr unsigned kDeepBranchExtra = 4;
// Entries a folder at the end of a branch holds, on average.
constexpr size_t kLeafEntries = 30;
constexpr unsigned kBushyPerMille = 50;
constexpr unsigned kChainPerMille = 10;

// The fewest subfolders per level that spread `left` entries over `levels` levels of folders
// ending in leaves of kLeafEntries: the smallest f with f^levels * kLeafEntries >= left.
size_t evenFanOut(size_t left, unsigned levels) {
  for (size_t fanOut = 1;; ++fanOut) {
    size_t reach = kLeafEntries;
    for (unsigned i = 0; i < levels && reach < left; ++i) reach *= fanOut;
    if (reach >= left) return fanOut;
  }
}

struct Folder {
  uint32_t parent;
  unsigned depth;
  std::string name;
  size_t fileBegin = 0;  // this folder's files in Plan::files
  size_t fileEnd = 0;
};

struct Plan {
  std::vector<Folder> folders;  // [0] is the tree's top; parents come before their children
  std::vector<std::string> files;
  std::vector<FileFacts> facts;  // one per file
  size_t largeFolders = 0;
};

unsigned drawCount(Random& random, const auto& buckets) {
  unsigned total = 0;
  for (const CountBucket& bucket : buckets) total += bucket.weight;
  uint64_t pick = random.below(total);
  for (const CountBucket& bucket : buckets) {
    if (pick < bucket.weight) return static_cast<unsigned>(random.between(bucket.low, bucket.high));
    pick -= bucket.weight;
  }
  return 0;
}

class Planner {
 public:
  explicit Planner(Random& random) : random_(random) {}

  Plan plan(size_t entries) {
    plan_.folders.push_back({0, 0, "", 0, 0});
    struct Top {
      const char* name;
      unsigned percent;
      Theme theme;
    };
    static constexpr Top kTops[] = {
        {"Documents", 22, Theme::documents}, {"Pictures", 15, Theme::media},
        {"Projects", 30, Theme::code},       {"Downloads", 8, Theme::mixed},
        {"Music", 6, Theme::media},          {"Videos", 3, Theme::media},
        {"Desktop", 2, Theme::mixed},        {"Archive", 8, Theme::mixed},
        {".config", 3, Theme::code},         {".local", 3, Theme::code}};
    std::unordered_set<std::string> taken;
    addFiles(6, Theme::mixed, taken);
    plan_.folders[0].fileEnd = plan_.files.size();
    size_t left = entries - plan_.files.size() - std::size(kTops);
    for (const Top& top : kTops) {
      uint32_t id = addFolder(0, top.name);
      unsigned lastDepth = static_cast<unsigned>(random_.between(kLastDepthLow, kLastDepthHigh));
      if (random_.chance(kDeepBranchPerMille)) lastDepth += kDeepBranchExtra;
      fill(id, left * top.percent / 100, top.theme, lastDepth);
    }
    return std::move(plan_);
  }

 private:
  uint32_t addFolder(uint32_t parent, std::string name) {
    plan_.folders.push_back({parent, plan_.folders[parent].depth + 1, std::move(name), 0, 0});
    return static_cast<uint32_t>(plan_.folders.size() - 1);
  }

  void addFiles(size_t count, Theme theme, std::unordered_set<std::string>& taken) {
    for (size_t i = 0; i < count; ++i) {
      std::string name = fileName(random_, theme);
      for (unsigned suffix = 2; !taken.insert(name).second; ++suffix) {
        size_t dot = name.find('.', 1);
        std::string extension = dot == std::string::npos ? "" : name.substr(dot);
        name = name.substr(0, dot) + "_" + std::to_string(suffix) + extension;
      }
      plan_.files.push_back(std::move(name));
    }
  }

  // Plans `budget` entries below `folder`, in a branch whose folders mostly end about
  // `lastDepth` deep.
  void fill(uint32_t folder, size_t budget, Theme theme, unsigned lastDepth) {
    plan_.folders[folder].fileBegin = plan_.files.size();
    std::unordered_set<std::string> taken;
    size_t files = std::min<size_t>(budget, drawCount(random_, kFileCounts));
    if (budget - files >= kLargeFolderHigh && random_.below(kLargeFolderOdds) == 0) {
      static constexpr std::string_view kStyles[] = {"photos", "scans", "logs"};
      std::string_view style = kStyles[random_.below(std::size(kStyles))];
      size_t count = random_.between(kLargeFolderLow, kLargeFolderHigh);
      unsigned first = static_cast<unsigned>(random_.between(1, 900));
      for (size_t i = 0; i < count; ++i) {
        taken.insert(plan_.files.emplace_back(numberedName(style, first + unsigned(i))));
      }
      budget -= count;
      ++plan_.largeFolders;
    }
    unsigned depth = plan_.folders[folder].depth;
    if (depth >= kMaxDepth) files = budget;
    addFiles(files, theme, taken);
    plan_.folders[folder].fileEnd = plan_.files.size();
    size_t left = budget - files;
    if (left == 0) return;

    // The fan-out that would end the branch on time, varied: half to one and a half times it,
    // three times it in a bushy folder, and now and then a single folder that takes the branch
    // one level deeper.
    size_t even = evenFanOut(left, lastDepth > depth ? lastDepth - depth : 1);
    size_t count = random_.between(std::max<size_t>(1, even / 2), even + even / 2);
    if (random_.chance(kBushyPerMille)) count *= 3;
    if (random_.chance(kChainPerMille)) {
      count = 1;
      ++lastDepth;
    }
    // Tiny subfolders are rare in real trees: each gets a dozen or so entries at least.
    count = std::min(count, std::max<size_t>(1, left / 12));
    std::vector<uint64_t> weights(count);
    uint64_t total = 0;
    for (uint64_t& weight : weights) total += weight = 1 + random_.below(20);
    std::vector<std::pair<uint32_t, size_t>> children;
    std::unordered_set<std::string> folderNames;
    size_t shared = left - count, given = 0;
    for (size_t i = 0; i < count; ++i) {
      std::string name = folderName(random_);
      while (taken.contains(name) || !folderNames.insert(name).second) {
        name += '_';
        name += std::to_string(random_.between(2, 99));
      }
      size_t share = i + 1 == count ? shared - given : shared * weights[i] / total;
      given += share;
      children.emplace_back(addFolder(folder, std::move(name)), share);
    }
    for (auto [child, share] : children) {
      Theme childTheme = random_.chance(850) ? theme : static_cast<Theme>(random_.below(4));
      fill(child, share, childTheme, lastDepth);
    }
  }

  Random& random_;
  Plan plan_;
};

// Puts the rare words into a few names of small folders (not the numbered ones).
void placeRareWords(Random& random, Plan& plan) {
  std::vector<size_t> candidates;
  for (const Folder& folder : plan.folders) {
    if (folder.fileEnd > folder.fileBegin && folder.fileEnd - folder.fileBegin < 50) {
      candidates.push_back(folder.fileBegin);
    }
  }
  std::unordered_set<size_t> used;
  for (size_t i = 0; i < kRareWords.size(); ++i) {
    for (unsigned copy = 0; copy < kRareCounts[i]; ++copy) {
      size_t file = candidates[random.below(candidates.size())];
      if (!used.insert(file).second) {
        --copy;
        continue;
      }
      std::string& name = plan.files[file];
      size_t dot = name.find('.', 1);
      std::string extension = dot == std::string::npos ? ".txt" : name.substr(dot);
      name = std::string(kRareWords[i]) + "_" + std::string(word(random)) + extension;
    }
  }
}

// Draws every file's time, size and tags, once the names are all placed.
void drawAllFacts(Plan& plan) {
  Random random(kFactsSeed);
  plan.facts.clear();
  for (size_t i = 0; i < plan.files.size(); ++i) plan.facts.push_back(drawFacts(random));
}

// The folders' paths below the top, "" for the top itself.
std::vector<std::string> relativePaths(const Plan& plan) {
  std::vector<std::string> paths(plan.folders.size());
  for (size_t i = 1; i < plan.folders.size(); ++i) {
    const std::string& parent = paths[plan.folders[i].parent];
    paths[i] = parent.empty() ? plan.folders[i].name : parent + "/" + plan.folders[i].name;
  }
  return paths;
}

// The recent files, by their paths below the top.
std::vector<RecentFile> recentFiles(const Plan& plan) {
  std::vector<std::string> folders = relativePaths(plan);
  std::vector<RecentFile> recent;
  for (size_t i = 0; i < plan.folders.size(); ++i) {
    for (size_t file = plan.folders[i].fileBegin; file < plan.folders[i].fileEnd; ++file) {
      if (plan.facts[file].recentAge < 0) continue;
      std::string path =
          folders[i].empty() ? plan.files[file] : folders[i] + "/" + plan.files[file];
      recent.push_back({std::move(path), plan.facts[file].recentAge});
    }
  }
  return recent;
}

// The folder two levels down whose subtree holds nearest kInFolderEntries entries: what the
// benchmark's in: search keeps to.
std::string inFolder(const Plan& plan) {
  std::vector<size_t> below(plan.folders.size(), 0);
  for (size_t i = plan.folders.size(); i-- > 1;) {
    below[i] += plan.folders[i].fileEnd - plan.folders[i].fileBegin;
    below[plan.folders[i].parent] += below[i] + 1;
  }
  size_t best = 0;
  auto distance = [&](size_t i) {
    return below[i] > kInFolderEntries ? below[i] - kInFolderEntries : kInFolderEntries - below[i];
  };
  for (size_t i = 1; i < plan.folders.size(); ++i) {
    if (plan.folders[i].depth == 2 && (best == 0 || distance(i) < distance(best))) best = i;
  }
  return relativePaths(plan)[best];
}

// A folder was last modified when its newest file was (the oldest time when it holds none):
// otherwise every folder would read as changed on the day the tree was written.
void setFolderTime(const Plan& plan, const Folder& folder, const std::string& path) {
  int64_t newest = kOldestTime;
  for (size_t file = folder.fileBegin; file < folder.fileEnd; ++file) {
    newest = std::max(newest, plan.facts[file].modified);
  }
  timespec times[2] = {{static_cast<time_t>(newest), 0}, {static_cast<time_t>(newest), 0}};
  ::utimensat(AT_FDCWD, path.c_str(), times, 0);
}

// Makes the folders and files of `plan` below `top`. Returns an error message, or nothing.
std::string writeTree(const Plan& plan, const std::string& top) {
  std::vector<std::string> paths(plan.folders.size());
  paths[0] = top;
  if (::mkdir(top.c_str(), 0755) != 0) return top + ": " + std::strerror(errno);
  for (size_t i = 1; i < plan.folders.size(); ++i) {
    paths[i] = paths[plan.folders[i].parent] + "/" + plan.folders[i].name;
    if (::mkdir(paths[i].c_str(), 0755) != 0) return paths[i] + ": " + std::strerror(errno);
  }
  std::atomic<size_t> nextFolder{0};
  std::mutex failureLock;
  std::string failure;
  auto fail = [&](const std::string& path, int error) {
    std::lock_guard lock(failureLock);
    if (failure.empty()) failure = path + ": " + std::strerror(error);
  };
  // Makes the files of folder `i`; the path and errno of what failed, or nothing.
  auto writeFiles = [&](size_t i) -> std::optional<std::pair<std::string, int>> {
    const Folder& folder = plan.folders[i];
    if (folder.fileBegin == folder.fileEnd) return std::nullopt;
    int fd = ::open(paths[i].c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return std::pair(paths[i], errno);
    std::optional<std::pair<std::string, int>> failed;
    for (size_t file = folder.fileBegin; file < folder.fileEnd && !failed; ++file) {
      const std::string& name = plan.files[file];
      int error = ::mknodat(fd, name.c_str(), S_IFREG | 0644, 0) != 0
                      ? errno
                      : applyFacts(fd, paths[i], name, plan.facts[file]);
      if (error != 0) failed = std::pair(paths[i] + "/" + name, error);
    }
    ::close(fd);
    return failed;
  };
  auto work = [&] {
    for (size_t i; (i = nextFolder++) < plan.folders.size();) {
      if (auto failed = writeFiles(i)) return fail(failed->first, failed->second);
      // Its subfolders were made before and its files just now: its time is final.
      setFolderTime(plan, plan.folders[i], paths[i]);
    }
  };
  unsigned threads = std::clamp(std::thread::hardware_concurrency(), 1u, 4u);
  std::vector<std::thread> workers;
  for (unsigned i = 1; i < threads; ++i) workers.emplace_back(work);
  work();
  for (std::thread& worker : workers) worker.join();
  return failure;
}

// What the tree looks like, for the person running the benchmark.
void describe(const Plan& plan) {
  std::map<unsigned, size_t> byDepth;
  size_t nameBytes = 0, hidden = 0, spaced = 0, biggest = 0;
  auto count = [&](const std::string& name, unsigned depth) {
    ++byDepth[depth];
    nameBytes += name.size();
    hidden += name[0] == '.';
    spaced += name.find(' ') != std::string::npos;
  };
  for (size_t i = 1; i < plan.folders.size(); ++i) {
    const Folder& folder = plan.folders[i];
    count(folder.name, folder.depth);
  }
  for (const Folder& folder : plan.folders) {
    biggest = std::max(biggest, folder.fileEnd - folder.fileBegin);
    for (size_t file = folder.fileBegin; file < folder.fileEnd; ++file) {
      count(plan.files[file], folder.depth + 1);
    }
  }
  size_t entries = plan.folders.size() - 1 + plan.files.size();
  std::printf("%zu entries: %zu folders, %zu files; %zu large folders, the largest %zu files\n",
              entries, plan.folders.size() - 1, plan.files.size(), plan.largeFolders, biggest);
  std::printf("names: %.1f bytes on average, %zu hidden, %zu with spaces\n",
              double(nameBytes) / double(entries), hidden, spaced);
  std::printf("entries by depth:");
  for (auto [depth, number] : byDepth) std::printf(" %u:%zu", depth, number);
  std::printf("\n");
}

int run(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("%d\n", kGeneratorVersion);
    return 0;
  }
  if (argc == 3 && std::strcmp(argv[1], "--refresh") == 0) {
    std::string cache = argv[2];
    std::string error = refreshRecentFiles(cache + "/recent", cache + "/tree");
    if (error.empty()) return 0;
    std::fprintf(stderr, "tree_generator: %s\n", error.c_str());
    return 1;
  }
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr,
                 "usage: tree_generator --version | tree_generator --refresh CACHE_FOLDER |\n"
                 "       tree_generator CACHE_FOLDER [PATHS]\n");
    return 64;
  }
  std::string cache = argv[1];
  size_t entries = 1'000'000;
  if (argc == 3) {
    char* end = nullptr;
    entries = std::strtoull(argv[2], &end, 10);
    if (*end != '\0' || entries < 1000 || entries > 100'000'000) {
      std::fprintf(stderr, "tree_generator: PATHS must be a number from 1000 to 100000000\n");
      return 64;
    }
  }
  auto started = std::chrono::steady_clock::now();
  Random random(kSeed);
  Plan plan = Planner(random).plan(entries);
  placeRareWords(random, plan);
  drawAllFacts(plan);
  describe(plan);

  ::mkdir(cache.c_str(), 0755);
  std::string error = writeTree(plan, cache + "/tree");
  if (!error.empty()) {
    std::fprintf(stderr, "tree_generator: %s\n", error.c_str());
    return 1;
  }
  if (!writeRecentList(cache + "/recent", recentFiles(plan))) {
    std::fprintf(stderr, "tree_generator: %s/recent: %s\n", cache.c_str(), std::strerror(errno));
    return 1;
  }
  std::string stamp = cache + "/stamp";
  FILE* out = std::fopen(stamp.c_str(), "w");
  if (!out) {
    std::fprintf(stderr, "tree_generator: %s: %s\n", stamp.c_str(), std::strerror(errno));
    return 1;
  }
  std::fprintf(out, "version=%d\npaths=%zu\nentries=%zu\nfolders=%zu\n", kGeneratorVersion, entries,
               plan.folders.size() - 1 + plan.files.size(), plan.folders.size() - 1);
  std::fprintf(out, "rare=%.*s\ncommon=%.*s\npair=%.*s\nabsent=%.*s\n", int(kRareWords[0].size()),
               kRareWords[0].data(), int(kCommonQuery.size()), kCommonQuery.data(),
               int(kPairQuery.size()), kPairQuery.data(), int(kAbsentQuery.size()),
               kAbsentQuery.data());
  std::fprintf(out, "infolder=%s\ntag=%.*s\n", inFolder(plan).c_str(), int(kTagQuery.size()),
               kTagQuery.data());
  if (std::fclose(out) != 0) {
    std::fprintf(stderr, "tree_generator: %s: %s\n", stamp.c_str(), std::strerror(errno));
    return 1;
  }
  double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::printf("written in %.1f s\n", seconds);
  return 0;
}

}  // namespace
}  // namespace vantle::bench

int main(int argc, char** argv) { return vantle::bench::run(argc, argv); }
