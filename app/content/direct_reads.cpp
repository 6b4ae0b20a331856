/*
 * Sets aside files on slow drives unless they are wanted, then lets several threads draw the rest
 * from one shared counter until files or time run out. Matches are marked by index and gathered
 * after the joins, so they keep the order of the paths.
 */
#include "app/content/direct_reads.hpp"

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/drive_speed.hpp"

namespace vantle::app::content {

DirectReadOutcome readDirectly(const std::vector<std::string>& paths, const TextMatcher& matcher,
                               const DirectReadOptions& options) {
  DirectReadOutcome outcome;
  auto fast = options.fastDrive ? options.fastDrive : platform::onFastDrive;
  std::vector<const std::string*> readable;
  for (const std::string& path : paths) {
    if (options.readSlowDrives || fast(path)) {
      readable.push_back(&path);
    } else {
      ++outcome.onSlowDrives;
    }
  }
  const auto until = std::chrono::steady_clock::now() +
                     std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                         std::chrono::duration<double>(options.seconds));
  // One char per file, since the packed bits of a vector<bool> would make threads race on
  // neighbouring marks.
  std::vector<char> matched(readable.size(), 0);
  std::atomic<size_t> next{0};
  std::atomic<size_t> read{0};
  std::atomic<bool> outOfTime{false};
  auto work = [&](unsigned thread) {
    for (size_t i; (i = next.fetch_add(1)) < readable.size();) {
      // Checked only between files, so a read under way may end past the limit.
      if (std::chrono::steady_clock::now() >= until) {
        outOfTime = true;
        return;
      }
      ReadOutcome file = options.reader(thread, *readable[i]);
      ++read;
      if (file.status == ReadStatus::read && matcher.matches(file.document)) matched[i] = 1;
    }
  };
  // With 4 threads allowed, 2 files use 2; no files still give 1, the calling thread, which finds
  // nothing to draw.
  unsigned threads = std::max(1u, std::min<unsigned>(options.threads,
                                                      static_cast<unsigned>(readable.size())));
  std::vector<std::thread> running;
  for (unsigned t = 1; t < threads; ++t) running.emplace_back(work, t);
  work(0);
  for (std::thread& thread : running) thread.join();
  for (size_t i = 0; i < readable.size(); ++i) {
    if (matched[i]) outcome.matched.push_back(*readable[i]);
  }
  outcome.read = read;
  outcome.outOfTime = outOfTime;
  return outcome;
}

}  // namespace vantle::app::content
