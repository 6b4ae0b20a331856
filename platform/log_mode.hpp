// Which log messages of a subsystem are kept: its mode, set by root with `vantle-log config` and
// read by the programs' journal sink. Without a mode (the default), info messages and above go to
// the journal and debug messages are dropped; with the level set to debug, debug messages go too.
//
// Each subsystem's mode is one small text file, named after the subsystem, in a folder under
// /etc that only root may write: "level:debug,persist:debug" and a newline.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vantle::platform {

inline constexpr const char* kLogModeFolder = "/etc/vantle/logging";

// One of "off", "default", "info", "debug" for each of the two settings.
struct LogMode {
  std::string level = "default";    // which messages are made at all
  std::string persist = "default";  // which of them are stored

  bool operator==(const LogMode&) const = default;
};

// A subsystem name that can name a file: letters, digits, "." "_" "-", not starting with ".".
bool isValidSubsystemName(std::string_view name);

// "level:debug,persist:debug": comma-separated settings, each a name and a value; a setting named
// twice keeps its last value and one left out stays default. None for anything else.
std::optional<LogMode> parseLogMode(std::string_view text);
// The text form, both settings named: "level:debug,persist:default".
std::string logModeText(const LogMode& mode);

// The file of `subsystem`'s mode in `folder`.
std::string logModeFile(const std::string& folder, const std::string& subsystem);

// The subsystem's mode; none when it has none (no file, or one that cannot be read or parsed).
std::optional<LogMode> readLogMode(const std::string& folder, const std::string& subsystem);

// Whether the subsystem's debug messages go to the journal now: only while its level is debug.
bool debugMessagesKept(const std::string& folder, const std::string& subsystem);

}  // namespace vantle::platform
