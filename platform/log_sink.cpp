// Where the programs' log messages go.
#include "platform/log_sink.hpp"

#include <sys/uio.h>

#include <array>

#include "platform/systemd_library.hpp"

namespace vantle::platform {
namespace {

// The journal's priorities: 7 debug, 6 info, 3 error.
const char* priorityField(LogLevel level) {
  switch (level) {
    case LogLevel::debug:
      return "PRIORITY=7";
    case LogLevel::info:
      return "PRIORITY=6";
    case LogLevel::error:
      return "PRIORITY=3";
  }
  // Reached only by a value outside the enumerators, which is then filed as info.
  return "PRIORITY=6";
}

// The iovec points into the text without copying it, so the text must outlive the send. The cast
// only satisfies iovec's non-const pointer.
iovec field(std::string_view text) { return {const_cast<char*>(text.data()), text.size()}; }

}  // namespace

// The subsystem field is built from the member because the parameter has been moved from by then.
// This relies on subsystem_ being declared before subsystemField_, since members are initialized
// in declaration order.
JournalSink::JournalSink(std::string subsystem, std::string category, std::string modeFolder)
    : subsystem_(std::move(subsystem)),
      modeFolder_(std::move(modeFolder)),
      subsystemField_("VANTLE_SUBSYSTEM=" + subsystem_),
      categoryField_("VANTLE_CATEGORY=" + category) {}

void JournalSink::log(LogLevel level, std::string_view message) {
  // The level is tested first, so info and error messages never cost a read of the mode file.
  if (level == LogLevel::debug && !debugMessagesKept(modeFolder_, subsystem_)) return;
  send(level, message);
}

void JournalSink::send(LogLevel level, std::string_view message) {
  const SystemdLibrary* systemd = systemdLibrary();
  if (systemd == nullptr) return;
  // A named local, because its bytes must stay alive until journalSendv returns.
  std::string messageField = "MESSAGE=";
  messageField += message;
  std::array<iovec, 5> fields = {field(messageField), field("SYSLOG_IDENTIFIER=vantle"),
                                 field(subsystemField_), field(categoryField_),
                                 field(priorityField(level))};
  systemd->journalSendv(fields.data(), static_cast<int>(fields.size()));
}

void MemoryLogSink::log(LogLevel level, std::string_view message) {
  std::lock_guard lock(mutex_);
  entries_.push_back({level, std::string(message)});
}

std::vector<MemoryLogSink::Entry> MemoryLogSink::entries() const {
  // The lock is held while the returned copy is made, so a concurrent log() cannot change the
  // vector halfway through.
  std::lock_guard lock(mutex_);
  return entries_;
}

std::vector<std::string> MemoryLogSink::messages() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> messages;
  for (const Entry& entry : entries_) messages.push_back(entry.message);
  return messages;
}

}  // namespace vantle::platform
