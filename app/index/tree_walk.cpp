// The walk that fills an index, on several threads.
#include "app/index/tree_walk.hpp"

#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <iterator>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "platform/file_facts.hpp"
#include "platform/file_labels.hpp"

namespace vantle::app {
namespace {

// Pauses before reading a folder again after a passing failure: long enough for a burst of
// connections or another walk to give descriptors back, short enough not to hold the walk up.
constexpr int kRetryPausesMilliseconds[] = {10, 100};
constexpr size_t kMostUnreadListed = 1000;

struct PendingFolder {
  EntryId id;
  std::string path;
  bool judgedIn = false;  // the rules judged it from the folder above
  // The folder above, open, when `path` is too long to be opened by name.
  std::shared_ptr<const platform::UniqueFd> parent;
};

// Failures that are the folder's own state, not worth a word: no permission, or gone meanwhile.
bool isQuietListingError(int error) {
  return error == EACCES || error == EPERM || error == ENOENT || error == ENOTDIR || error == ELOOP;
}

class Walk {
 public:
  Walk(NameIndex& index, const WalkOptions& options) : index_(index), options_(options) {}

  WalkResult run(EntryId folder, const std::string& folderPath) {
    pending_.push_back({folder, folderPath, false, nullptr});
    unsigned threads = std::max(1u, options_.threads);
    std::vector<std::thread> workers;
    for (unsigned i = 1; i < threads; ++i) workers.emplace_back([this] { work(); });
    work();
    for (auto& worker : workers) worker.join();
    return result_;
  }

 private:
  bool cancelled() const { return options_.cancel && options_.cancel->load(); }

  static platform::OpenedFolder open(const PendingFolder& folder) {
    if (!folder.parent) return platform::openFolder(folder.path);
    return platform::openFolderAt(folder.parent->get(),
                                  folder.path.substr(folder.path.rfind('/') + 1));
  }

  void work() {
    std::vector<NameIndex::Child> children;
    std::string names;  // the bytes behind `children`' names
    std::vector<size_t> offsets;
    std::vector<PendingFolder> subfolders;
    std::vector<bool> isFolder;
    std::vector<bool> walkInside;  // for each child: a folder the walk goes into
    // The few children with labels, by their place in `children`.
    std::vector<std::pair<size_t, EntryLabels>> labelled;
    std::string entryPath;
    while (true) {
      PendingFolder folder;
      {
        std::unique_lock lock(mutex_);
        available_.wait(lock, [&] { return !pending_.empty() || active_ == 0 || cancelledFlag_; });
        if (pending_.empty() || cancelledFlag_) {
          available_.notify_all();
          return;
        }
        folder = std::move(pending_.back());
        pending_.pop_back();
        ++active_;
      }
      if (cancelled()) {
        std::lock_guard lock(mutex_);
        cancelledFlag_ = true;
        result_.cancelled = true;
        --active_;
        available_.notify_all();
        return;
      }
      platform::OpenedFolder opened = open(folder);
      folder.parent.reset();
      if (options_.onFolder) options_.onFolder(folder.path);

      // Each name is followed by a zero byte, for the statx of its facts.
      auto visit = [&](std::string_view name, platform::EntryType type) {
        offsets.push_back(names.size());
        names.append(name).push_back('\0');
        isFolder.push_back(type == platform::EntryType::folder);
      };
      int error = 0;
      for (size_t attempt = 0;; ++attempt) {
        names.clear();
        offsets.clear();
        isFolder.clear();
        if (attempt > 0 && !opened.fd) opened = open(folder);
        error = opened.error;
        if (opened.fd) {
          error = options_.lister ? options_.lister(folder.path, opened.fd.get(), visit)
                                  : platform::listOpenFolder(opened.fd.get(), visit);
        }
        if (!platform::isPassingListingError(error) ||
            attempt == std::size(kRetryPausesMilliseconds) || cancelled()) {
          break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(kRetryPausesMilliseconds[attempt]));
      }
      // What a passing failure let through is not the folder's content: it goes in whole later.
      if (platform::isPassingListingError(error)) {
        names.clear();
        offsets.clear();
        isFolder.clear();
      }
      offsets.push_back(names.size());
      children.clear();
      walkInside.clear();
      // The rules judge each entry here, before the lock; without rules that can leave a file
      // out, only the subfolders are looked at.
      IgnoreRules::Folder rules;
      if (options_.rules) rules = options_.rules->folder(folder.path, folder.judgedIn);
      entryPath.assign(folder.path);
      if (entryPath.back() != '/') entryPath.push_back('/');
      size_t nameStart = entryPath.size();
      for (size_t i = 0; i + 1 < offsets.size(); ++i) {
        std::string_view name(names.data() + offsets[i], offsets[i + 1] - offsets[i] - 1);
        auto verdict = IgnoreRules::Folder::Verdict::in;
        if (options_.rules && (isFolder[i] || rules.judgesFiles())) {
          entryPath.resize(nameStart);
          entryPath.append(name);
          verdict = rules.judge(entryPath, isFolder[i]);
        }
        if (verdict == IgnoreRules::Folder::Verdict::out) continue;
        children.push_back({name, isFolder[i], EntryFacts{}});
        walkInside.push_back(isFolder[i] && verdict == IgnoreRules::Folder::Verdict::in);
      }
      // Each entry kept is looked at here, without the lock: its facts by its name in the open
      // folder, its labels by its path. An entry gone meanwhile keeps its facts unknown until a
      // change there refreshes it.
      labelled.clear();
      if (opened.fd) {
        platform::FileFacts facts;
        platform::FileLabels labels;
        for (size_t i = 0; i < children.size(); ++i) {
          NameIndex::Child& child = children[i];
          if (platform::factsAt(opened.fd.get(), child.name.data(), facts) == 0) {
            child.facts = entryFacts(facts);
          }
          entryPath.resize(nameStart);
          entryPath.append(child.name);
          int read =
              platform::readFileLabelsAt(opened.fd.get(), child.name.data(), entryPath, labels);
          if (read == 0 && (!labels.tags.empty() || !labels.author.empty())) {
            labelled.emplace_back(i, EntryLabels{std::move(labels.tags), std::move(labels.author)});
          }
        }
      }

      // Subfolders too long to open by name are opened from this folder, which stays open
      // until the last of them is.
      std::shared_ptr<const platform::UniqueFd> self;
      if (opened.fd && nameStart + NAME_MAX >= PATH_MAX) {
        self = std::make_shared<const platform::UniqueFd>(std::move(opened.fd));
      }
      opened.fd.reset();

      subfolders.clear();
      {
        std::lock_guard lock(mutex_);
        if (error != 0) ++result_.unreadableFolders;
        if (error != 0 && !isQuietListingError(error) &&
            result_.unread.size() < kMostUnreadListed) {
          result_.unread.push_back({folder.path, error});
        }
        std::vector<EntryId> ids = index_.addChildren(folder.id, children);
        for (auto& [child, labels] : labelled) {
          if (ids[child] != kNoEntry) index_.setLabels(ids[child], std::move(labels));
        }
        for (size_t i = 0; i < children.size(); ++i) {
          if (!walkInside[i] || ids[i] == kNoEntry) continue;
          std::string path = folder.path;
          if (path.back() != '/') path += '/';
          path += children[i].name;
          bool tooLong = path.size() >= PATH_MAX;
          pending_.push_back({ids[i], std::move(path), true, tooLong ? self : nullptr});
        }
        --active_;
        available_.notify_all();
      }
      if (options_.progress) options_.progress->fetch_add(static_cast<int64_t>(children.size()));
    }
  }

  NameIndex& index_;
  const WalkOptions& options_;
  std::mutex mutex_;
  std::condition_variable available_;
  std::vector<PendingFolder> pending_;
  unsigned active_ = 0;
  bool cancelledFlag_ = false;
  WalkResult result_;
};

}  // namespace

EntryFacts entryFacts(const platform::FileFacts& facts) {
  // A folder's size is its listing's, which says nothing a search by size would want.
  return EntryFacts{facts.modified, facts.created, facts.isDir() ? 0 : facts.size, true};
}

EntryLabels labelsAt(const std::string& path) {
  platform::FileLabels labels;
  if (platform::readFileLabels(path, labels) != 0) return EntryLabels{};
  return EntryLabels{std::move(labels.tags), std::move(labels.author)};
}

WalkResult walkInto(NameIndex& index, EntryId folder, const std::string& folderPath,
                    const WalkOptions& options) {
  return Walk(index, options).run(folder, folderPath);
}

}  // namespace vantle::app
