// The recorder: the file watch's events into the event history.
#include "events/recorder.hpp"

#include <poll.h>
#include <systemd/sd-daemon.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <system_error>
#include <variant>

#include "platform/paths.hpp"

namespace vantle::events {
namespace {

// Marks a path below which events may be missing: start() and record() append it in place of what
// they could not see or keep.
constexpr uint32_t kDropped = platform::kEventUserDropped | platform::kEventMustScan;

platform::FileWatch openWatch() {
  auto created = platform::FileWatch::create();
  if (auto* error = std::get_if<int>(&created)) {
    throw std::system_error(*error, std::generic_category(), "cannot start inotify");
  }
  return std::move(std::get<platform::FileWatch>(created));
}

}  // namespace

// Members are built in the order of their declaration, writer_ before watch_: a history that
// cannot be opened throws before any inotify instance exists.
Recorder::Recorder(const std::string& historyFolder, uint64_t maxBytes)
    : historyFolder_(historyFolder), writer_(historyFolder, maxBytes), watch_(openWatch()) {
  // The filter captures a copy of the name, so it holds no reference to this Recorder.
  const std::string own = historyFolder_;
  watch_->setFilter([own](const std::string& folder) { return platform::isWithin(folder, own); });
}

std::vector<platform::WatchFailure> Recorder::start(const std::vector<std::string>& roots) {
  // Whatever happened while no recorder ran is unknown: a replay across this point must walk.
  if (!writer_.created()) writer_.append("/", kDropped);
  std::vector<platform::WatchFailure> failures;
  for (const std::string& root : roots) {
    for (platform::WatchFailure& failure : watch_->watchTree(root)) {
      // Append before the move below, which may leave failure.path empty.
      writer_.append(failure.path, kDropped | platform::kEventIsDir);
      failures.push_back(std::move(failure));
    }
  }
  return failures;
}

int Recorder::fd() const { return watch_->fd(); }

size_t Recorder::pump() {
  const std::vector<platform::FileEvent> events = watch_->readEvents();
  return record(events);
}

size_t Recorder::record(std::span<const platform::FileEvent> events) {
  size_t appended = 0;
  for (const platform::FileEvent& event : events) {
    if (platform::isWithin(event.path, historyFolder_)) continue;
    try {
      writer_.append(event.path, event.flags);
    } catch (const std::length_error&) {
      // A path too long to keep: the history says something went unrecorded.
      writer_.append("/", kDropped);
    }
    // The "/" mark counts too, so that runRecorder schedules a flush for it. Of three events, one
    // in the history's folder and one too long, the result is 2.
    ++appended;
  }
  return appended;
}

void Recorder::flush() { writer_.flush(); }

const platform::HistoryPosition& Recorder::position() const { return writer_.position(); }

int runRecorder(const RecordOptions& options, std::ostream& out, std::ostream& err, int stopFd) {
  using Clock = std::chrono::steady_clock;
  try {
    // Declared outside the inner try, so that only opening the history and the watch is covered by
    // its handler while the recorder lives on for the loop.
    std::optional<Recorder> recorder;
    try {
      recorder.emplace(options.historyFolder, options.maxBytes);
    } catch (const std::system_error& error) {
      if (error.code() == std::errc::resource_unavailable_try_again) {
        err << "vantle-events: another recorder is already recording into " << options.historyFolder
            << "\n";
        return 1;
      }
      throw;
    }
    for (const platform::WatchFailure& failure : recorder->start(options.roots)) {
      err << "vantle-events: cannot watch " << failure.path << ": " << std::strerror(failure.error)
          << "\n";
    }
    // The marks that start() appended are flushed before anyone is told that recording has begun.
    recorder->flush();
    out << "recording" << std::endl;
    sd_notify(0, "READY=1");

    const auto flushAfter = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(options.flushSeconds));
    bool waiting = false;  // appended events wait to be flushed, by `flushBy`
    Clock::time_point flushBy;
    while (true) {
      // -1 lets poll sleep without limit while nothing waits to be flushed.
      int timeout = -1;
      if (waiting) {
        // Rounded up: 0.4 ms left becomes 1, where rounding down to 0 would spin until `flushBy`.
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(flushBy - Clock::now()).count();
        // A time already past must become 0, since poll takes a negative timeout as no limit.
        timeout = static_cast<int>(std::max<long long>(left, 0));
      }
      // Built anew each turn with revents 0, so after EINTR neither descriptor looks ready.
      pollfd fds[2] = {{stopFd, POLLIN, 0}, {recorder->fd(), POLLIN, 0}};
      if (::poll(fds, 2, timeout) < 0 && errno != EINTR) {
        throw std::system_error(errno, std::generic_category(), "poll");
      }
      if ((fds[0].revents & (POLLIN | POLLHUP)) != 0) break;
      // pump() runs before `waiting` is tested, and only the first event sets the time: with one
      // second, events at 0 s and 0.9 s are both due at 1 s, so a steady stream cannot put off the
      // flush.
      if ((fds[1].revents & POLLIN) != 0 && recorder->pump() > 0 && !waiting) {
        waiting = true;
        flushBy = Clock::now() + flushAfter;
      }
      if (waiting && Clock::now() >= flushBy) {
        recorder->flush();
        waiting = false;
      }
    }
    sd_notify(0, "STOPPING=1");
    // Takes in what was still pending when the stop came, as the loop breaks before its own
    // pump().
    recorder->pump();
    recorder->flush();
    return 0;
  } catch (const std::exception& error) {
    err << "vantle-events: " << error.what() << "\n";
    return 1;
  }
}

}  // namespace vantle::events
