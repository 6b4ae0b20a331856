/*
 * Decides on each call of work() what the indexer does next, and keeps the database in step with
 * the files. offer() fills backlog_ and changed() fills due_, both without touching the file;
 * work() later takes one path and hands it to read(), which looks at the file itself and stores or
 * deletes its document. finishSync() sets sweepFrom_, which has work() sweep once no read is due.
 * Reads, removals and sweeps count their changes through noteChange(), and those counts make
 * work() commit. Nothing here locks, so the calls must come from one thread.
 */
#include "app/content/content_indexer.hpp"

#include <sys/stat.h>

#include <cerrno>

#include <algorithm>
#include <chrono>
#include <filesystem>

#include "app/content/content_database.hpp"
#include "platform/file_labels.hpp"

namespace vantle::app::content {
namespace {

// The sweep looks at this many documents a step, so that a change never waits long behind it.
constexpr size_t kSweepBatch = 256;
constexpr double kBatteryCheckSeconds = 30;

// The tags a file carries, as keywords of its text.
std::vector<std::string> tagsOf(const std::string& path) {
  platform::FileLabels labels;
  std::vector<std::string> tags;
  if (platform::readFileLabels(path, labels) != 0) return tags;
  std::string tag;
  // The added comma ends the last tag like the others; empty ones are dropped, so "work,,tax"
  // gives "work" and "tax".
  for (char c : labels.tags + ",") {
    if (c != ',') {
      tag.push_back(c);
    } else if (!tag.empty()) {
      tags.push_back(std::move(tag));
      tag.clear();
    }
  }
  return tags;
}

}  // namespace

ContentIndexer::ContentIndexer(Options options) : options_(std::move(options)) {
  std::filesystem::create_directories(options_.folder);
  try {
    database_ =
        std::make_unique<Xapian::WritableDatabase>(options_.folder, Xapian::DB_CREATE_OR_OPEN);
  } catch (const Xapian::DatabaseLockError&) {
    throw;  // another indexer has it
  } catch (const Xapian::DatabaseError&) {
    // A damaged database, or one from another version of the engine, is only a cache of what
    // the files say: it is made again from them.
    rebuild();
  }
}

double ContentIndexer::now() const {
  if (options_.clock) return options_.clock();
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void ContentIndexer::startSync() {
  syncing_ = true;
  sweepFrom_.reset();
}

void ContentIndexer::offer(const std::string& path, int64_t modified, uint64_t size) {
  auto stored = findStoredFile(*database_, path);
  if (stored && stored->modified == modified && stored->size == size) return;
  backlog_.push_back(path);
}

void ContentIndexer::finishSync() {
  syncing_ = false;
  ++syncsDone_;
  sweepFrom_ = 1;
}

void ContentIndexer::changed(const std::string& path) {
  // A path already due keeps its first time, so steady writes cannot put the read off for ever.
  // With the default spells, a file read at 100 and changed at 110 is due at 160, the later of
  // 110.5 and 160.
  if (due_.count(path)) return;
  double when = now() + options_.quietSeconds;
  auto read = lastRead_.find(path);
  if (read != lastRead_.end()) when = std::max(when, read->second + options_.rereadSeconds);
  due_.emplace(path, when);
}

void ContentIndexer::removed(const std::string& path) {
  removeContent(*database_, path);
  // backlog_ is left as it is: a removed path still in it is dealt with by read(), which finds no
  // file there.
  std::erase_if(due_, [&](const auto& entry) {
    return entry.first == path || (entry.first.starts_with(path) && entry.first[path.size()] == '/');
  });
  noteChange();
}

void ContentIndexer::rebuild() {
  // The old database is closed before its folder goes, as it holds the lock and the open files.
  database_.reset();
  std::error_code ignored;
  std::filesystem::remove_all(options_.folder, ignored);
  std::filesystem::create_directories(options_.folder);
  database_ = std::make_unique<Xapian::WritableDatabase>(options_.folder, Xapian::DB_CREATE);
  backlog_.clear();
  due_.clear();
  lastRead_.clear();
  sweepFrom_.reset();
  uncommitted_ = 0;
  uncommittedBytes_ = 0;
  firstUncommitted_.reset();
}

void ContentIndexer::noteChange() {
  ++uncommitted_;
  if (!firstUncommitted_) firstUncommitted_ = now();
}

void ContentIndexer::read(const std::string& path) {
  struct stat facts {};
  // lstat does not follow links, so a symbolic link is no regular file and is not indexed. Time
  // and size are taken before the reading: if a write changes them meanwhile, the stored ones no
  // longer match at the next look.
  if (::lstat(path.c_str(), &facts) != 0 || !S_ISREG(facts.st_mode) ||
      platform::keptOutOfIndexes(path)) {
    database_->delete_document(pathTerm(path));
    noteChange();
    return;
  }
  const auto modified = static_cast<int64_t>(facts.st_mtim.tv_sec);
  const auto size = static_cast<uint64_t>(facts.st_size);
  auto stored = findStoredFile(*database_, path);
  // A path queued twice, or by both a sync and a change, is extracted once.
  if (stored && stored->modified == modified && stored->size == size) return;
  ReadOutcome outcome = options_.reader(path);
  if (outcome.status == ReadStatus::read) {
    std::vector<std::string> tags = tagsOf(path);
    outcome.document.keywords.insert(outcome.document.keywords.end(), tags.begin(), tags.end());
  }
  database_->replace_document(pathTerm(path), contentDocument(path, modified, size, outcome));
  uncommittedBytes_ += outcome.document.text.size() + outcome.document.title.size();
  noteChange();
}

bool ContentIndexer::sweepSome() {
  // The ids are collected first, so that no posting list is open while documents are deleted.
  std::vector<Xapian::docid> ids;
  {
    Xapian::PostingIterator posting = database_->postlist_begin("");
    posting.skip_to(*sweepFrom_);
    for (; posting != database_->postlist_end("") && ids.size() < kSweepBatch; ++posting) {
      ids.push_back(*posting);
    }
  }
  for (Xapian::docid id : ids) {
    std::string path = documentPath(database_->get_document(id));
    struct stat facts {};
    // Another error, such as a folder that may not be entered, does not show that the file is
    // gone, so the document stays.
    if (::lstat(path.c_str(), &facts) != 0 && errno == ENOENT) {
      database_->delete_document(id);
      noteChange();
    }
  }
  // A short batch is the last; with exactly 256 documents left, one more step finds none and ends
  // the sweep.
  if (ids.size() < kSweepBatch) {
    sweepFrom_.reset();
    return false;
  }
  sweepFrom_ = ids.back() + 1;
  return true;
}

void ContentIndexer::commit() {
  if (uncommitted_ == 0) return;
  database_->commit();
  uncommitted_ = 0;
  uncommittedBytes_ = 0;
  firstUncommitted_.reset();
}

std::optional<double> ContentIndexer::work() {
  const double at = now();
  if (options_.onBattery && at - batteryCheckedAt_ >= kBatteryCheckSeconds) {
    onBattery_ = options_.onBattery();
    batteryCheckedAt_ = at;
  }
  if (uncommitted_ >= options_.commitEvery || uncommittedBytes_ >= options_.commitBytes ||
      (firstUncommitted_ && at - *firstUncommitted_ >= options_.commitSeconds)) {
    commit();
  }
  // After the reread spell an entry can no longer delay changed(), so dropping it keeps the map
  // small.
  std::erase_if(lastRead_,
                [&](const auto& entry) { return at - entry.second >= options_.rereadSeconds; });

  auto next = std::min_element(due_.begin(), due_.end(), [](const auto& a, const auto& b) {
    return a.second < b.second;
  });
  if (!onBattery_) {
    if (next != due_.end() && next->second <= at) {
      // Copied, because erasing the entry frees the string `next` points to.
      std::string path = next->first;
      due_.erase(next);
      read(path);
      lastRead_[path] = at;
      return 0.0;
    }
    if (!backlog_.empty()) {
      std::string path = std::move(backlog_.front());
      backlog_.pop_front();
      read(path);
      return 0.0;
    }
  }
  if (sweepFrom_) {
    sweepSome();
    return 0.0;
  }
  // Nothing more is due now: what was read becomes searchable.
  commit();
  // Battery holds back reads but not the sweep or the commit; waiting paths are looked at again at
  // the next power check.
  if (onBattery_ && (!backlog_.empty() || !due_.empty())) return kBatteryCheckSeconds;
  if (next != due_.end()) return std::max(0.0, next->second - at);
  return std::nullopt;
}

ContentStatus ContentIndexer::status() const {
  ContentStatus status;
  ContentCounts counts = contentCounts(*database_);
  status.indexed = counts.read;
  status.skipped = counts.skipped;
  status.failed = counts.failed;
  // What was read but is not yet searchable is still waiting, as far as a search can tell.
  status.waiting = backlog_.size() + due_.size() + uncommitted_;
  status.onBattery = onBattery_;
  status.syncing = syncing_;
  status.syncsDone = syncsDone_;
  std::error_code error;
  for (const auto& file : std::filesystem::directory_iterator(options_.folder, error)) {
    std::error_code sizeError;
    auto size = file.file_size(sizeError);
    if (!sizeError) status.bytes += size;
  }
  return status;
}

}  // namespace vantle::app::content
