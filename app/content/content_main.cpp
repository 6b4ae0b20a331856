// vantle-content: the content indexer that vantle-app starts beside itself. It reads the app's
// messages on descriptor 3, has files read one at a time by the sandboxed extractor and keeps
// the content index in the folder it is given; it ends when the app closes the channel. It runs
// as idle work, for the processor and the disk, and so does the extractor it starts; it is one
// thread, and waits for the extractor while a file is read, so the two never take more than one
// core between them.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <string>

#include "app/content/content_channel.hpp"
#include "app/content/content_indexer.hpp"
#include "app/content/extractor/extractor.hpp"
#include "platform/power_source.hpp"
#include "platform/process_priority.hpp"

namespace {

using vantle::app::content::ContentIndexer;

// Set by SIGTERM and SIGINT: the indexer commits what it read and ends.
volatile sig_atomic_t stopAsked = 0;
void askToStop(int) { stopAsked = 1; }
using vantle::app::content::ContentStatus;

void handle(ContentIndexer& indexer, const nlohmann::json& message) {
  if (!message.is_object()) return;
  auto paths = [&](const char* key, auto&& take) {
    auto list = message.find(key);
    if (list == message.end() || !list->is_array()) return;
    for (const auto& item : *list) {
      auto path = vantle::app::content::pathOf(item);
      if (path && path->starts_with('/')) take(*path);
    }
  };
  if (auto sync = message.find("sync"); sync != message.end() && sync->is_string()) {
    if (*sync == "start") indexer.startSync();
    if (*sync == "end") indexer.finishSync();
  }
  if (auto files = message.find("files"); files != message.end() && files->is_array()) {
    for (const auto& file : *files) {
      if (!file.is_array() || file.size() != 3 || !file[1].is_number_integer() ||
          !file[2].is_number_unsigned()) {
        continue;
      }
      auto path = vantle::app::content::pathOf(file[0]);
      if (path && path->starts_with('/')) {
        indexer.offer(*path, file[1].get<int64_t>(), file[2].get<uint64_t>());
      }
    }
  }
  paths("changed", [&](const std::string& path) { indexer.changed(path); });
  paths("removed", [&](const std::string& path) { indexer.removed(path); });
  if (message.value("rebuild", false)) indexer.rebuild();
}

bool sendLine(const std::string& line) {
  size_t sent = 0;
  while (sent < line.size()) {
    ssize_t wrote = ::write(vantle::app::content::kChannelDescriptor, line.data() + sent,
                            line.size() - sent);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return false;
    sent += static_cast<size_t>(wrote);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: vantle-content FOLDER (started by vantle-app)\n");
    return 64;
  }
  // A write to an app that went fails rather than ends the process, so what was read is kept.
  ::signal(SIGPIPE, SIG_IGN);
  struct sigaction stop {};
  stop.sa_handler = askToStop;
  ::sigaction(SIGTERM, &stop, nullptr);
  ::sigaction(SIGINT, &stop, nullptr);
  try {
    vantle::platform::makeProcessIdle();
    vantle::app::content::ExtractorOptions reading;
    reading.idle = true;
    vantle::app::content::Extractor extractor(reading);
    ContentIndexer::Options options;
    options.folder = argv[1];
    options.reader = [&](const std::string& path) { return extractor.read(path); };
    options.onBattery = vantle::platform::onBattery;
    ContentIndexer indexer(options);
    std::string pending;
    std::string lastStatus;
    auto lastSent = std::chrono::steady_clock::now() - std::chrono::seconds(10);
    std::optional<double> next;
    while (!stopAsked) {
      // Work first; the channel is looked at between files without waiting.
      int timeout = !next ? 2000 : static_cast<int>(std::min(*next, 2.0) * 1000);
      pollfd channel{vantle::app::content::kChannelDescriptor, POLLIN, 0};
      int ready = ::poll(&channel, 1, timeout);
      if (ready < 0 && errno != EINTR) break;
      if (ready > 0) {
        char buffer[1 << 16];
        ssize_t got = ::read(channel.fd, buffer, sizeof buffer);
        if (got == 0 || (got < 0 && errno != EINTR && errno != EAGAIN)) break;
        if (got > 0) pending.append(buffer, static_cast<size_t>(got));
        for (size_t end; (end = pending.find('\n')) != std::string::npos;) {
          handle(indexer, nlohmann::json::parse(pending.substr(0, end), nullptr, false));
          pending.erase(0, end + 1);
        }
        if (pending.size() > vantle::app::content::kLongestMessage) break;
      }
      next = indexer.work();
      auto now = std::chrono::steady_clock::now();
      if (now - lastSent >= std::chrono::milliseconds(250) || !next) {
        std::string status = vantle::app::content::statusMessage(indexer.status()).dump() + "\n";
        if (status != lastStatus) {
          if (!sendLine(status)) break;
          lastStatus = status;
        }
        lastSent = now;
      }
    }
    indexer.commit();
  } catch (const std::exception& error) {
    std::fprintf(stderr, "vantle-content: %s\n", error.what());
    return 1;
  }
  return 0;
}
