// Where the programs' log messages go. On this system that is the systemd journal; the code that
// logs takes a sink, so tests give it one that keeps what was logged.
#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/log_mode.hpp"

namespace vantle::platform {

enum class LogLevel { debug, info, error };

class LogSink {
 public:
  virtual ~LogSink() = default;
  virtual void log(LogLevel level, std::string_view message) = 0;
  void info(std::string_view message) { log(LogLevel::info, message); }
};

// The systemd journal, each message with SYSLOG_IDENTIFIER=vantle and the subsystem and
// category as VANTLE_SUBSYSTEM and VANTLE_CATEGORY. Info messages and above always go; debug
// messages only while the subsystem's log mode (in `modeFolder`, see log_mode.hpp) says so, read
// afresh for each one so that a change of the mode takes effect at once. Without a journal the
// messages are lost, never printed: the programs that log run where nobody reads their output.
class JournalSink : public LogSink {
 public:
  JournalSink(std::string subsystem, std::string category, std::string modeFolder = kLogModeFolder);
  void log(LogLevel level, std::string_view message) final;

 protected:
  // Hands one message that is to be kept to the journal.
  virtual void send(LogLevel level, std::string_view message);

 private:
  std::string subsystem_;
  std::string modeFolder_;
  std::string subsystemField_;
  std::string categoryField_;
};

// Keeps every message, for tests. Safe to log to from several threads.
class MemoryLogSink : public LogSink {
 public:
  struct Entry {
    LogLevel level;
    std::string message;
    bool operator==(const Entry&) const = default;
  };
  void log(LogLevel level, std::string_view message) override;
  std::vector<Entry> entries() const;
  std::vector<std::string> messages() const;

 private:
  mutable std::mutex mutex_;
  std::vector<Entry> entries_;
};

}  // namespace vantle::platform
