// The walk that fills an index, on several threads.
#include "app/tree_walk.hpp"

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/directory_listing.hpp"

namespace vantle::app {
namespace {

// Fills the index below one folder by listing directories on several threads that share one stack
// of pending folders. Each worker pops a folder, lists and judges its entries without the lock,
// then under the lock adds the kept children to the index and pushes the subfolders to go into. A
// folder is pushed only after its parent's children are added, since it needs the identifier the
// index gave it. The walk ends when the stack is empty and no worker is still busy with a folder.
struct PendingFolder {
  EntryId id;
  std::string path;
  bool judgedIn = false;  // the rules judged it from the folder above
};

class Walk {
 public:
  Walk(NameIndex& index, const WalkOptions& options) : index_(index), options_(options) {}

  WalkResult run(EntryId folder, const std::string& folderPath) {
    pending_.push_back({folder, folderPath});
    // The calling thread works too: 4 threads start 3 workers, and 0 counts as 1.
    unsigned threads = std::max(1u, options_.threads);
    std::vector<std::thread> workers;
    for (unsigned i = 1; i < threads; ++i) workers.emplace_back([this] { work(); });
    work();
    for (auto& worker : workers) worker.join();
    return result_;
  }

 private:
  bool cancelled() const { return options_.cancel && options_.cancel->load(); }

  void work() {
    std::vector<NameIndex::Child> children;
    std::string names;  // the bytes behind `children`' names
    std::vector<size_t> offsets;
    std::vector<PendingFolder> subfolders;
    std::vector<bool> isFolder;
    std::vector<bool> walkInside;  // for each child: a folder the walk goes into
    std::string entryPath;
    while (true) {
      PendingFolder folder;
      {
        std::unique_lock lock(mutex_);
        // An empty stack alone does not end the walk, as a busy worker may still push subfolders;
        // `active_` must also be 0.
        available_.wait(lock, [&] { return !pending_.empty() || active_ == 0 || cancelledFlag_; });
        if (pending_.empty() || cancelledFlag_) {
          available_.notify_all();
          return;
        }
        folder = std::move(pending_.back());
        pending_.pop_back();
        ++active_;
      }
      // Checked once per folder taken, so a folder already being listed is finished and added
      // first.
      if (cancelled()) {
        std::lock_guard lock(mutex_);
        cancelledFlag_ = true;
        result_.cancelled = true;
        --active_;
        available_.notify_all();
        return;
      }
      // Called before the listing, so a watch set here reports entries made while the folder is
      // read. Several threads may call it at once.
      if (options_.onFolder) options_.onFolder(folder.path);

      names.clear();
      offsets.clear();
      children.clear();
      isFolder.clear();
      walkInside.clear();
      int error = platform::listDirectory(folder.path,
                                          [&](std::string_view name, platform::EntryType type) {
                                            offsets.push_back(names.size());
                                            names.append(name);
                                            isFolder.push_back(type == platform::EntryType::folder);
                                          });
      // The closing offset gives the last name its end: "a" and "bcd" give 0, 1, 4. Names are
      // viewed only from here on, since appending can move the buffer.
      offsets.push_back(names.size());
      // The rules judge each entry here, before the lock; without rules that can leave a file
      // out, only the subfolders are looked at.
      IgnoreRules::Folder rules;
      if (options_.rules) rules = options_.rules->folder(folder.path, folder.judgedIn);
      entryPath.assign(folder.path);
      if (entryPath.back() != '/') entryPath.push_back('/');
      size_t nameStart = entryPath.size();
      for (size_t i = 0; i + 1 < offsets.size(); ++i) {
        std::string_view name(names.data() + offsets[i], offsets[i + 1] - offsets[i]);
        auto verdict = IgnoreRules::Folder::Verdict::in;
        if (options_.rules && (isFolder[i] || rules.judgesFiles())) {
          entryPath.resize(nameStart);
          entryPath.append(name);
          verdict = rules.judge(entryPath, isFolder[i]);
        }
        // Skipping here shifts positions: `isFolder` follows the listing, while `children` and
        // `walkInside` stay in step with each other.
        if (verdict == IgnoreRules::Folder::Verdict::out) continue;
        children.push_back({name, isFolder[i]});
        walkInside.push_back(isFolder[i] && verdict == IgnoreRules::Folder::Verdict::in);
      }

      subfolders.clear();
      {
        std::lock_guard lock(mutex_);
        if (error != 0) ++result_.unreadableFolders;
        // What was listed before an error is still added.
        std::vector<EntryId> ids = index_.addChildren(folder.id, children);
        for (size_t i = 0; i < children.size(); ++i) {
          if (!walkInside[i] || ids[i] == kNoEntry) continue;
          std::string path = folder.path;
          if (path.back() != '/') path += '/';
          path += children[i].name;
          pending_.push_back({ids[i], std::move(path), true});
        }
        // Lowered under the same lock as the pushes, or a waiting worker could see no work and
        // leave early.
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

// Blocks until the workers have joined. The lock is the walk's own and does not guard `index`
// against other users.
WalkResult walkInto(NameIndex& index, EntryId folder, const std::string& folderPath,
                    const WalkOptions& options) {
  return Walk(index, options).run(folder, folderPath);
}

}  // namespace vantle::app
