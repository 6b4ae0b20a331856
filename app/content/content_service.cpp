/*
 * Feeds the indexer process with paths and answers searches from the database it writes. Callers
 * of changed() and rebuild() leave work under lock_; the thread in run() takes it, starts the
 * indexer when there is none, and sends it messages or a full sync(). A second thread in
 * readReplies() stores the status that comes back. Searches go another way: find(), stored() and
 * filesByAuthor() read the database directly under databaseLock_, and readFound() reads files with
 * its own extractors under readersLock_. lock_ must be free while the sender sends, starts or
 * stops the indexer.
 */
#include "app/content/content_service.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>

#include "app/content/content_channel.hpp"
#include "app/content/content_query.hpp"
#include "platform/child_start.hpp"

extern char** environ;

namespace vantle::app::content {
namespace {

// Files offered a message at a time.
constexpr size_t kFilesPerMessage = 2000;
// Entries looked at under the index's lock at a time, so that live changes never wait long.
constexpr size_t kSlotsPerTurn = 8192;
constexpr uint64_t kLargestFile = 256'000'000;
// Extractors a search reads the files it found with, at once.
constexpr unsigned kDirectReaders = 4;

// Tells whether a folder above the entry has a name starting with a dot. The entry's own name and
// the root's are not looked at, so callers test the entry themselves.
bool hiddenAbove(const NameIndex& index, EntryId id) {
  for (EntryId up = index.parent(id); up != NameIndex::root(); up = index.parent(up)) {
    if (index.name(up).starts_with('.')) return true;
  }
  return false;
}

}  // namespace

bool worthOffering(std::string_view name) {
  static constexpr std::array<std::string_view, 44> kLeftOut = {
      ".mp4",   ".mkv", ".avi",   ".mov",   ".webm", ".wmv", ".flv",    ".m4v", ".mpg",
      ".mpeg",  ".ts",  ".zip",   ".tar",   ".gz",   ".tgz", ".bz2",    ".xz",  ".zst",
      ".7z",    ".rar", ".lz",    ".lzma",  ".deb",  ".rpm", ".jar",    ".apk", ".iso",
      ".img",   ".dmg", ".qcow2", ".vmdk",  ".so",   ".o",   ".a",      ".exe", ".dll",
      ".class", ".pyc", ".woff",  ".woff2", ".ttf",  ".otf", ".sqlite", ".db"};
  size_t dot = name.rfind('.');
  // A leading dot starts a hidden name, not an extension: ".db" passes. Otherwise the last dot
  // counts, in lower case: "a.tar.gz" is tested as ".gz", "Film.MP4" as ".mp4".
  if (dot == std::string_view::npos || dot == 0) return true;
  std::string extension;
  for (char c : name.substr(dot)) extension.push_back(static_cast<char>(std::tolower(c)));
  return std::find(kLeftOut.begin(), kLeftOut.end(), extension) == kLeftOut.end();
}

ContentService::ContentService(const IndexStore& store, Options options)
    : store_(store), options_(std::move(options)) {}

void ContentService::start() {
  if (!sender_.joinable()) sender_ = std::thread([this] { run(); });
}

ContentService::~ContentService() {
  {
    std::lock_guard guard(lock_);
    // Set under lock_, so that run() cannot test the flag, miss the wake and go to sleep in
    // between. The join then waits until run() has stopped the indexer.
    stopping_ = true;
  }
  wake_.notify_all();
  if (sender_.joinable()) sender_.join();
}

void ContentService::changed(const std::string& path, bool removed, bool isDir) {
  {
    std::lock_guard guard(lock_);
    (removed ? removed_ : isDir ? newFolders_ : changed_).push_back(path);
  }
  wake_.notify_all();
}

void ContentService::rebuild() {
  {
    std::lock_guard guard(lock_);
    rebuildAsked_ = true;
  }
  wake_.notify_all();
}

std::optional<ContentStatus> ContentService::status() const {
  std::lock_guard guard(lock_);
  std::optional<ContentStatus> status = status_;
  // The indexer's last word may be older than the sync just sent: with 2 sent and 1 done it is
  // shown as syncing, even if the status says otherwise.
  if (status && (syncsSent_ == 0 || status->syncsDone < syncsSent_)) status->syncing = true;
  return status;
}

bool ContentService::startIndexer() {
  int ends[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return false;
  platform::ChildDescriptors descriptors;
  descriptors.give(ends[1], kChannelDescriptor).nothing(STDIN_FILENO, O_RDONLY);
  platform::ChildAttributes attributes;
  std::string program = options_.program;
  std::string folder = options_.folder;
  char* argv[] = {program.data(), folder.data(), nullptr};
  pid_t pid = -1;
  int failed =
      ::posix_spawn(&pid, program.c_str(), descriptors.get(), attributes.get(), argv, environ);
  ::close(ends[1]);
  if (failed != 0) {
    ::close(ends[0]);
    return false;
  }
  channel_ = ends[0];
  child_ = pid;
  {
    // A new indexer counts its syncs from 0, so the count it is compared with starts over too.
    std::lock_guard guard(lock_);
    syncsSent_ = 0;
    status_.reset();
  }
  // The reading thread gets a descriptor of its own and closes it itself, so closing channel_
  // cannot pull the number from under its read.
  int replies = ::dup(channel_);
  replies_ = std::thread([this, replies] { readReplies(replies); });
  return true;
}

void ContentService::stopIndexer() {
  if (channel_ < 0) return;
  // Closing our end tells the indexer to commit and end; the replies end with it.
  ::shutdown(channel_, SHUT_RDWR);
  ::close(channel_);
  channel_ = -1;
  // The shutdown, not the close, ends the thread's read, as its duplicate descriptor keeps the
  // socket open.
  if (replies_.joinable()) replies_.join();
  int status = 0;
  while (::waitpid(child_, &status, 0) < 0 && errno == EINTR) {
  }
  child_ = -1;
}

void ContentService::readReplies(int fd) {
  std::string pending;
  char buffer[4096];
  for (;;) {
    ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    pending.append(buffer, static_cast<size_t>(got));
    for (size_t end; (end = pending.find('\n')) != std::string::npos;) {
      auto status =
          readStatusMessage(nlohmann::json::parse(pending.substr(0, end), nullptr, false));
      pending.erase(0, end + 1);
      if (status) {
        std::lock_guard guard(lock_);
        status_ = status;
      }
    }
    if (pending.size() > kLongestMessage) break;
  }
  ::close(fd);
}

bool ContentService::sendLine(const std::string& line) {
  size_t sent = 0;
  while (sent < line.size()) {
    // MSG_NOSIGNAL turns a closed channel into an error return, where SIGPIPE could end the whole
    // app. The call blocks while the indexer is slow to read.
    ssize_t wrote = ::send(channel_, line.data() + sent, line.size() - sent, MSG_NOSIGNAL);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return false;
    sent += static_cast<size_t>(wrote);
  }
  return true;
}

void ContentService::sync() {
  if (!sendLine(R"({"sync":"start"})"
                "\n")) {
    return;
  }
  std::vector<size_t> scopes;
  for (size_t scope : store_.defaultSearchScopes()) {
    if (store_.scope(scope).kind == ScopeKind::folder) scopes.push_back(scope);
  }
  // A batch is written entry by entry as the line it goes out as. Held as JSON values, then
  // copied into its message and written out, it took some five times its text, for as long as
  // the indexer was slow to take it in.
  std::string line;
  size_t offered = 0;
  bool ok = true;
  auto flush = [&] {
    if (offered == 0) return;
    line += "]}\n";
    ok = ok && sendLine(line);
    line.clear();
    offered = 0;
  };
  for (size_t scope : scopes) {
    // Slots are taken in turns of 8192, each turn in its own readIndexes call. The sending happens
    // between turns, so a slow indexer does not hold up the index.
    for (size_t from = 1; ok;) {
      bool more = false;
      store_.readIndexes([&](const std::vector<const NameIndex*>& indexes) {
        if (scope >= indexes.size() || !indexes[scope]) return;
        const NameIndex& index = *indexes[scope];
        size_t end = std::min(index.slotCount(), from + kSlotsPerTurn);
        for (EntryId id = static_cast<EntryId>(from); id < end; ++id) {
          if (!index.isLive(id) || index.isDir(id) || !worthOffering(index.name(id))) continue;
          EntryFacts facts = index.facts(id);
          if (!facts.known || facts.size > kLargestFile || hiddenAbove(index, id)) continue;
          if (index.name(id).starts_with('.')) continue;
          line += offered++ == 0 ? R"({"files":[)" : ",";
          line +=
              nlohmann::json::array({pathValue(index.path(id)), facts.modified, facts.size}).dump();
        }
        more = end < index.slotCount();
        from = end;
      });
      // Counted after a whole turn, so a batch can pass 2000: 1999 files carried over and a full
      // turn of 8192 make 10191.
      if (offered >= kFilesPerMessage || !more) flush();
      if (!more) break;
      std::lock_guard guard(lock_);
      if (stopping_) return;
    }
  }
  flush();
  if (ok && sendLine(R"({"sync":"end"})"
                     "\n")) {
    std::lock_guard guard(lock_);
    ++syncsSent_;
  }
}

// Walks the index, not the disk, and gives nothing for a folder the index does not know, a hidden
// one or one below a hidden one.
std::vector<std::string> ContentService::filesBelow(const std::string& folder) const {
  std::vector<std::string> files;
  auto scope = store_.scopeHolding(folder);
  if (!scope || store_.scope(*scope).kind != ScopeKind::folder) return files;
  store_.readIndexes([&](const std::vector<const NameIndex*>& indexes) {
    if (*scope >= indexes.size() || !indexes[*scope]) return;
    const NameIndex& index = *indexes[*scope];
    EntryId top = index.find(folder);
    if (top == kNoEntry || !index.isDir(top) || hiddenAbove(index, top) ||
        (top != NameIndex::root() && index.name(top).starts_with('.'))) {
      return;
    }
    std::vector<EntryId> pending{top};
    while (!pending.empty()) {
      EntryId at = pending.back();
      pending.pop_back();
      for (EntryId id = index.firstChild(at); id != kNoEntry; id = index.nextSibling(id)) {
        if (index.name(id).starts_with('.')) continue;
        if (index.isDir(id)) {
          pending.push_back(id);
        } else if (worthOffering(index.name(id))) {
          files.push_back(index.path(id));
        }
      }
    }
  });
  return files;
}

void ContentService::run() {
  double pause = 1;
  bool walkedBefore = false;
  bool needSync = true;
  std::unique_lock guard(lock_);
  while (!stopping_) {
    if (channel_ < 0) {
      guard.unlock();
      bool started = startIndexer();
      guard.lock();
      if (!started) {
        wake_.wait_for(guard, std::chrono::duration<double>(pause));
        // The wait doubles with each failure, here or in sending: 1, 2, 4, 8, 16, 32, then 60
        // seconds.
        pause = std::min(pause * 2, 60.0);
        continue;
      }
      needSync = true;
    }
    bool rebuild = std::exchange(rebuildAsked_, false);
    // The lists are taken in one go and sent without lock_, so changed() does not wait for the
    // socket.
    std::vector<std::string> changed = std::move(changed_);
    std::vector<std::string> removed = std::move(removed_);
    std::vector<std::string> folders = std::move(newFolders_);
    changed_.clear();
    removed_.clear();
    newFolders_.clear();
    guard.unlock();
    // A new folder comes as one event, so its files are looked up and sent as changed ones.
    for (const std::string& folder : folders) {
      std::vector<std::string> below = filesBelow(folder);
      changed.insert(changed.end(), below.begin(), below.end());
    }

    bool walking = store_.anyWalking();
    // The end of a walk brings a new sync, since the index may now hold files the last one did not
    // offer.
    if (walkedBefore && !walking) needSync = true;
    walkedBefore = walking;
    bool ok = true;
    // Rebuild goes first because it empties the indexer's queues, and removals go before changes
    // because a removal also drops the path's pending read: a file deleted and made again in one
    // turn must still be read.
    if (rebuild) {
      ok = sendLine(R"({"rebuild":true})"
                    "\n");
      needSync = true;
    }
    auto paths = [](const std::vector<std::string>& list) {
      nlohmann::json values = nlohmann::json::array();
      for (const std::string& path : list) values.push_back(pathValue(path));
      return values;
    };
    if (ok && !removed.empty()) {
      ok = sendLine(nlohmann::json{{"removed", paths(removed)}}.dump() + "\n");
    }
    if (ok && !changed.empty()) {
      ok = sendLine(nlohmann::json{{"changed", paths(changed)}}.dump() + "\n");
    }
    if (ok && needSync && !walking) {
      sync();
      needSync = false;
    }
    if (!ok) {
      stopIndexer();
      guard.lock();
      wake_.wait_for(guard, std::chrono::duration<double>(pause));
      pause = std::min(pause * 2, 60.0);
      continue;
    }
    guard.lock();
    // Tested under lock_, so work that came in while sending is not slept on. The wait of one
    // second also lets the loop notice that a walk has ended.
    if (changed_.empty() && removed_.empty() && newFolders_.empty() && !rebuildAsked_ &&
        !stopping_) {
      wake_.wait_for(guard, std::chrono::seconds(1));
    }
  }
  // The reply thread may need lock_ to finish, and stopIndexer joins it.
  guard.unlock();
  stopIndexer();
}

std::variant<std::vector<ContentHit>, std::string> ContentService::find(
    const std::vector<ContentClause>& clauses, size_t most) {
  std::lock_guard guard(databaseLock_);
  // Commits by the indexer can overtake an open reader, which Xapian reports as
  // DatabaseModifiedError; one fresh try follows.
  for (int attempt = 0; attempt < 2; ++attempt) {
    // Nothing there yet: the indexer has not committed anything.
    if (!openDatabase()) return std::vector<ContentHit>{};
    try {
      Xapian::Enquire enquire(*database_);
      enquire.set_query(contentQuery(clauses));
      Xapian::MSet found = enquire.get_mset(0, static_cast<Xapian::doccount>(most));
      std::vector<ContentHit> hits(found.size());
      std::vector<std::pair<Xapian::docid, size_t>> byDocument;
      byDocument.reserve(found.size());
      size_t rank = 0;
      for (auto hit = found.begin(); hit != found.end(); ++hit, ++rank) {
        hits[rank].percent = std::max(1, hit.get_percent());
        byDocument.emplace_back(*hit, rank);
      }
      // The paths are read in the documents' order rather than by relevance: documents side by
      // side share the blocks that hold their data, which are then read once instead of once
      // for each document.
      std::sort(byDocument.begin(), byDocument.end());
      // With ids 90, 7, 8 at ranks 0, 1, 2, the documents are read as 7, 8, 90 and their paths
      // stored at 1, 2, 0, so the hits keep their order of relevance.
      for (const auto& [document, at] : byDocument) {
        hits[at].path = documentPath(database_->get_document(document, Xapian::DOC_ASSUME_VALID));
      }
      return hits;
    } catch (const Xapian::DatabaseModifiedError&) {
      database_.reset();
    } catch (const Xapian::Error& error) {
      database_.reset();
      return "The content index cannot be read: " + error.get_msg();
    }
  }
  return std::string("The content index cannot be read: it changed while it was read");
}

// Callers hold databaseLock_. A database already open is moved to the newest commit; on failure it
// is dropped, so that the next call opens it afresh.
bool ContentService::openDatabase() {
  try {
    if (!database_) {
      database_ = std::make_unique<Xapian::Database>(options_.folder);
    } else {
      database_->reopen();
    }
    return true;
  } catch (const Xapian::Error&) {
    database_.reset();
    return false;
  }
}

std::optional<StoredFile> ContentService::stored(const std::string& path) {
  std::lock_guard guard(databaseLock_);
  if (!openDatabase()) return std::nullopt;
  try {
    return findStoredFile(*database_, path);
  } catch (const Xapian::Error&) {
    database_.reset();
    return std::nullopt;
  }
}

// Looks through the author terms for those that contain any of the texts: "ann" finds "joanna
// smith". The terms are folded, so the texts must be too. A file with two matching authors is
// listed twice, and an error part way returns what was found so far.
std::vector<std::string> ContentService::filesByAuthor(const std::vector<std::string>& anyOf) {
  std::vector<std::string> files;
  std::lock_guard guard(databaseLock_);
  if (!openDatabase()) return files;
  try {
    const std::string prefix(kAuthorPrefix);
    for (auto term = database_->allterms_begin(prefix); term != database_->allterms_end(prefix);
         ++term) {
      // The iterator gives each term as a string of its own, which the view must outlive.
      const std::string name = *term;
      std::string_view author = std::string_view(name).substr(prefix.size());
      bool wanted = std::any_of(anyOf.begin(), anyOf.end(), [&](const std::string& text) {
        return author.find(text) != std::string_view::npos;
      });
      if (!wanted) continue;
      for (auto posting = database_->postlist_begin(name); posting != database_->postlist_end(name);
           ++posting) {
        files.push_back(documentPath(database_->get_document(*posting)));
      }
    }
  } catch (const Xapian::Error&) {
    database_.reset();
  }
  return files;
}

DirectReadOutcome ContentService::readFound(const std::vector<std::string>& paths,
                                            const TextMatcher& matcher, bool readSlowDrives,
                                            bool onlyUnheld) {
  std::vector<std::string> unheld;
  const std::vector<std::string>* toRead = &paths;
  if (onlyUnheld) {
    std::lock_guard guard(databaseLock_);
    // Without a database, or when a lookup fails, the path counts as unheld and is read.
    bool open = openDatabase();
    for (const std::string& path : paths) {
      struct stat facts {};
      if (open && ::lstat(path.c_str(), &facts) == 0) {
        std::optional<StoredFile> file;
        try {
          file = findStoredFile(*database_, path);
        } catch (const Xapian::Error&) {
        }
        // The status is not asked: a file held as skipped or failed at this time and size is left
        // out too.
        if (file && file->modified == static_cast<int64_t>(facts.st_mtim.tv_sec) &&
            file->size == static_cast<uint64_t>(facts.st_size)) {
          continue;
        }
      }
      unheld.push_back(path);
    }
    toRead = &unheld;
  }
  // Held for the whole reading, as the extractors are shared between calls; databaseLock_ is free
  // by now, so searches go on.
  std::lock_guard guard(readersLock_);
  if (readers_.empty()) {
    for (unsigned i = 0; i < kDirectReaders; ++i) {
      readers_.push_back(std::make_unique<Extractor>(ExtractorOptions{}));
    }
  }
  DirectReadOptions options;
  // Must not exceed the number of readers_, which the thread number indexes.
  options.threads = kDirectReaders;
  options.readSlowDrives = readSlowDrives;
  options.reader = [this](unsigned thread, const std::string& path) {
    return readers_[thread]->read(path);
  };
  return readDirectly(*toRead, matcher, options);
}

}  // namespace vantle::app::content
