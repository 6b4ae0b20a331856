// The app's side of the content index: it starts the content indexer beside itself, offers it
// the files of the scopes once their walks are done and the changes the live watch sees, keeps
// the last status it reported, and searches the index for the content terms of a query.
//
// Messages go out on a thread of their own, so the app never waits on the indexer: changes are
// queued and sent in batches. An indexer that ends is started again after a pause, and offered
// the files again. The index is read from the app through a read-only database opened afresh
// when the indexer commits.
#pragma once

#include <xapian.h>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/content/content_database.hpp"
#include "app/content/content_indexer.hpp"
#include "app/content/direct_reads.hpp"
#include "app/content/extractor/extractor.hpp"
#include "app/index/index_store.hpp"
#include "app/query/query_parser.hpp"

namespace vantle::app::content {

struct ContentHit {
  std::string path;
  int percent = 0;  // relevance, 1 to 100
};

class ContentService {
 public:
  struct Options {
    std::string program;  // vantle-content
    std::string folder;   // the database's folder
  };

  // Nothing runs until start(): the app makes the service before it serves requests, which may
  // search the index at once, and starts it once the indexes are restored or being walked.
  ContentService(const IndexStore& store, Options options);
  // Starts the indexer and offers it the files once the walks are done.
  void start();
  // Closes the channel (the indexer commits and ends) and waits for the threads.
  ~ContentService();

  ContentService(const ContentService&) = delete;
  ContentService& operator=(const ContentService&) = delete;

  // A path that changed or went: a file is read again, a folder that arrived has its files
  // offered. Never blocks.
  void changed(const std::string& path, bool removed, bool isDir);
  // Drops the index and reads every file again.
  void rebuild();

  // What the indexer last said; nothing before it said anything. `syncing` also while the
  // indexer has not yet taken in every file the app offered.
  std::optional<ContentStatus> status() const;

  // The files whose text holds the clauses, most relevant first, at most `most`; an error text
  // when the index cannot be read.
  std::variant<std::vector<ContentHit>, std::string> find(
      const std::vector<ContentClause>& clauses, size_t most);
  // What the index holds for a file.
  std::optional<StoredFile> stored(const std::string& path);
  // The files whose documents name an author containing one of `anyOf` (lower case).
  std::vector<std::string> filesByAuthor(const std::vector<std::string>& anyOf);

  // Reads the files at `paths` for `matcher` through sandboxed extractors of the app's own (not
  // idle: a search waits on them), leaving out, when `onlyUnheld`, the files the index holds as
  // they are now (it has answered for those). One search reads at a time.
  DirectReadOutcome readFound(const std::vector<std::string>& paths, const TextMatcher& matcher,
                              bool readSlowDrives, bool onlyUnheld);

 private:
  void run();
  bool startIndexer();
  void stopIndexer();
  void readReplies(int fd);
  bool sendLine(const std::string& line);
  void sync();
  // The files below a folder of the index that are worth offering.
  std::vector<std::string> filesBelow(const std::string& folder) const;

  const IndexStore& store_;
  Options options_;
  mutable std::mutex lock_;
  std::condition_variable wake_;
  bool stopping_ = false;
  bool rebuildAsked_ = false;
  std::vector<std::string> changed_;
  std::vector<std::string> removed_;
  std::vector<std::string> newFolders_;
  std::optional<ContentStatus> status_;
  // Syncs sent to the indexer running now.
  uint64_t syncsSent_ = 0;
  int channel_ = -1;
  int child_ = -1;
  std::thread sender_;
  std::thread replies_;
  std::mutex databaseLock_;
  std::unique_ptr<Xapian::Database> database_;
  std::mutex readersLock_;
  std::vector<std::unique_ptr<Extractor>> readers_;
  // Opens the database or brings it up to date; false when there is none yet. Under
  // databaseLock_.
  bool openDatabase();
};

// Whether a file of this name is worth offering to the content index: media, archives, disk
// images and programs are left out by their extension (the readers look at the rest).
bool worthOffering(std::string_view name);

}  // namespace vantle::app::content
