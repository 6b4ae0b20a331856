// What looking at each entry of a tree costs, per entry, on one thread with a warm cache: the
// statx of its facts relative to its open folder (as the walk does it), an lstat by its whole
// path (a path lookup), and the reading of its labels by path (llistxattr, and lgetxattr where
// a label attribute is listed). Decides whether the labels are read in the walk or after it.
// See README.md.
//
// Usage: entry_facts_bench TREE
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/directory_listing.hpp"
#include "platform/file_facts.hpp"
#include "platform/file_labels.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using vantle::platform::EntryType;

struct Folder {
  std::string path;
  std::vector<std::string> names;
};

std::vector<Folder> listTree(const std::string& root) {
  std::vector<Folder> folders;
  std::vector<std::string> pending{root};
  while (!pending.empty()) {
    Folder folder{std::move(pending.back()), {}};
    pending.pop_back();
    vantle::platform::listDirectory(folder.path, [&](std::string_view name, EntryType type) {
      folder.names.emplace_back(name);
      if (type == EntryType::folder) pending.push_back(folder.path + "/" + std::string(name));
    });
    folders.push_back(std::move(folder));
  }
  return folders;
}

// Nanoseconds per entry of `look` over every entry; the second of two rounds, the first warming
// the caches. `look` takes the folder open as a descriptor and the entry's name and path.
template <typename Look>
double nanosecondsPerEntry(const std::vector<Folder>& folders, size_t entries, Look look) {
  double nanoseconds = 0;
  std::string path;
  for (int round = 0; round < 2; ++round) {
    nanoseconds = 0;
    for (const Folder& folder : folders) {
      auto opened = vantle::platform::openFolder(folder.path);
      auto start = Clock::now();
      for (const std::string& name : folder.names) {
        path.assign(folder.path).append("/").append(name);
        look(opened.fd.get(), name, path);
      }
      nanoseconds += std::chrono::duration<double, std::nano>(Clock::now() - start).count();
    }
  }
  return nanoseconds / static_cast<double>(entries);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: entry_facts_bench TREE\n");
    return 64;
  }
  std::vector<Folder> folders = listTree(argv[1]);
  size_t entries = 0;
  for (const Folder& folder : folders) entries += folder.names.size();
  if (entries == 0) {
    std::fprintf(stderr, "entry_facts_bench: nothing below %s\n", argv[1]);
    return 1;
  }
  size_t failed = 0, labelled = 0;
  double relative = nanosecondsPerEntry(
      folders, entries, [&](int fd, const std::string& name, const std::string&) {
        vantle::platform::FileFacts facts;
        failed += vantle::platform::factsAt(fd, name.c_str(), facts) != 0;
      });
  double byPath =
      nanosecondsPerEntry(folders, entries, [](int, const std::string&, const std::string& path) {
        struct stat info {};
        ::lstat(path.c_str(), &info);
      });
  double labels =
      nanosecondsPerEntry(folders, entries, [&](int, const std::string&, const std::string& path) {
        vantle::platform::FileLabels found;
        vantle::platform::readFileLabels(path, found);
        labelled += !found.tags.empty() || !found.author.empty();
      });
  std::printf("%zu entries in %zu folders below %s (%zu not looked at, %zu labelled)\n", entries,
              folders.size(), argv[1], failed, labelled / 2);
  std::printf("  %-44s %7.0f ns an entry\n", "statx relative to the open folder", relative);
  std::printf("  %-44s %7.0f ns an entry\n", "lstat by path", byPath);
  std::printf("  %-44s %7.0f ns an entry\n", "labels by path (llistxattr, lgetxattr)", labels);
  std::printf("  %-44s %7.2f\n", "labels against statx", labels / relative);
  return 0;
}
