// Changing the preferences file safely.
#include "app/preferences/preferences_file.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <mutex>

#include "platform/atomic_file.hpp"
#include "platform/file_lock.hpp"
#include "platform/text_file.hpp"

namespace vantle::app {
namespace {

std::mutex& changeLock() {
  static std::mutex lock;
  return lock;
}

}  // namespace

std::variant<nlohmann::json, std::string> readPreferencesObject(const std::string& file) {
  struct stat status {};
  if (::lstat(file.c_str(), &status) != 0 && errno == ENOENT) return nlohmann::json::object();
  auto content = platform::readOwnTextFile(file);
  if (auto* error = std::get_if<platform::TextFileError>(&content)) {
    return "The preferences file " + file + " cannot be read: " + error->description;
  }
  nlohmann::json document =
      nlohmann::json::parse(std::get<std::string>(content), nullptr, /*allow_exceptions=*/false);
  if (!document.is_object()) {
    return "The preferences file " + file +
           " is not a JSON object; fix it or move it away, then try again";
  }
  return document;
}

nlohmann::json readPreferencesOrDefaults(const std::string& file) {
  auto read = readPreferencesObject(file);
  auto* preferences = std::get_if<nlohmann::json>(&read);
  return preferences ? std::move(*preferences) : nlohmann::json::object();
}

std::optional<std::string> changePreferences(
    const std::string& file,
    const std::function<std::optional<std::string>(nlohmann::json&)>& change) {
  std::lock_guard hold(changeLock());
  // The running app and each `vantle-app --open-url` (a process of its own) change this one file:
  // the lock file beside it makes each read-change-write whole across processes. Without one (a
  // read-only folder), the write below fails and says why.
  size_t slash = file.rfind('/');
  if (slash != std::string::npos && slash > 0) platform::makeFolders(file.substr(0, slash));
  platform::ExclusiveFileLock acrossProcesses(file + ".lock");
  auto read = readPreferencesObject(file);
  if (auto* error = std::get_if<std::string>(&read)) return *error;
  nlohmann::json& preferences = std::get<nlohmann::json>(read);
  if (auto refusal = change(preferences)) return refusal;
  std::string text = preferences.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
  text.push_back('\n');
  if (int error = platform::writeFileAtomically(file, text, 0600)) {
    return "The preferences file " + file + " cannot be written: " + std::strerror(error);
  }
  return std::nullopt;
}

}  // namespace vantle::app
