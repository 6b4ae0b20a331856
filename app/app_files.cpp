// The files the app keeps for others, and the preferences it reads.
#include "app/app_files.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "link/json_fields.hpp"
#include "platform/text_file.hpp"
#include "platform/unique_fd.hpp"

extern char** environ;

namespace vantle::app {
namespace {

using nlohmann::json;

// All or nothing: ["a", 3] gives nothing rather than a shortened list, while [] gives an empty
// list, which stays distinct from a missing key.
std::optional<std::vector<std::string>> textList(const json& object, const char* key) {
  auto found = object.find(key);
  if (found == object.end() || !found->is_array()) return std::nullopt;
  std::vector<std::string> values;
  for (const json& value : *found) {
    if (!value.is_string()) return std::nullopt;
    values.push_back(value.get<std::string>());
  }
  return values;
}

// Runs `program args...` with no shell and returns what it printed, or nothing when it could
// not run or failed.
std::optional<std::string> runForOutput(const std::string& program,
                                        const std::vector<std::string>& args) {
  if (::access(program.c_str(), X_OK) != 0) return std::nullopt;
  int pipeFds[2];
  // Close-on-exec keeps both ends out of programs that other threads start meanwhile; a stray copy
  // of the write end would hold back the end of file awaited below. The child's stdout is a dup2
  // copy, which does not carry the flag.
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) return std::nullopt;
  platform::UniqueFd readEnd(pipeFds[0]);
  platform::UniqueFd writeEnd(pipeFds[1]);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, writeEnd.get(), STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  pid_t child = 0;
  int spawned = posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent must drop its own write end before reading: read reports the end only when no write
  // end is left open, so the loop would otherwise wait forever.
  writeEnd.reset();
  if (spawned != 0) return std::nullopt;
  std::string output;
  char buffer[4096];
  while (true) {
    ssize_t n = ::read(readEnd.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    // Output beyond the limit is dropped but still drained, since a child facing a full pipe would
    // block and never exit. The size is tested before appending, so 65,535 bytes can still grow by
    // a full buffer to 69,631.
    if (output.size() < 65536) output.append(buffer, static_cast<size_t>(n));
  }
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  // Output counts only after a normal exit with code 0; what a failing or killed program printed
  // is thrown away.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return output;
}

}  // namespace

// A helper that is absent, fails or prints no JSON object leaves the position as constructed. The
// two fields are taken independently, so one of the wrong type does not discard the other.
HistoryPosition currentHistoryPosition(const std::string& programFolder) {
  HistoryPosition position;
  auto output = runForOutput(programFolder + "/vantle-events", {"current"});
  if (!output) return position;
  // With exceptions turned off, malformed text parses to a discarded value, which the object test
  // below also rejects.
  json reply = json::parse(*output, nullptr, false);
  if (!reply.is_object()) return position;
  if (auto uuid = reply.find("uuid"); uuid != reply.end() && uuid->is_string()) {
    position.uuid = uuid->get<std::string>();
  }
  if (auto id = reply.find("eventId"); id != reply.end() && id->is_number_unsigned()) {
    position.eventId = id->get<uint64_t>();
  }
  return position;
}

std::string indexStateJson(const std::vector<std::string>& scopeNames,
                           const HistoryPosition& position, const std::string& system) {
  // Starts as an object so that no scopes gives {} and not null. Every scope gets the same event
  // ID.
  json eventIds = json::object();
  for (const std::string& name : scopeNames) eventIds[name] = position.eventId;
  return link::json_fields::dumpCompact(
      json{{"eventIDs", eventIds}, {"system", system}, {"fseventsUUID", position.uuid}});
}

std::string unwatchedFoldersJson(const std::vector<std::string>& folders) {
  // An explicit array, so that no folders gives [] and not null.
  json list = json::array();
  for (const std::string& folder : folders) list.push_back({{"path", folder}});
  return link::json_fields::dumpCompact(json{{"folders", list}});
}

std::string serverCardJson(const std::string& version, const std::string& appPath,
                           const std::string& vantlePath) {
  json card = {
      {"version", version},
      {"displayName", "Vantle"},
      {"description", "Search the files on this computer by name, and look after the index"},
      {"app", {{"path", appPath}}},
      {"transport", {{"type", "stdio"}, {"command", vantlePath}, {"args", {"mcp", "serve"}}}}};
  // Paths may hold bytes that are not UTF-8, on which dump would throw by default; the replace
  // handler writes U+FFFD for them instead.
  return card.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}

// A file that cannot be read or parsed gives the defaults. Each list stands alone: a malformed one
// stays unset without affecting the others.
AppPreferences readPreferences(const std::string& file) {
  AppPreferences preferences;
  auto content = platform::readTextFile(file);
  auto* text = std::get_if<std::string>(&content);
  if (!text) return preferences;
  json document = json::parse(*text, nullptr, false);
  if (!document.is_object()) return preferences;
  preferences.scopes = textList(document, "scopes");
  preferences.ignoredFolderNames = textList(document, "ignoredFolderNames");
  preferences.ignoredFolders = textList(document, "ignoredFolders");
  return preferences;
}

}  // namespace vantle::app
