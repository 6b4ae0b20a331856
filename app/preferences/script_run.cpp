// Running a script on chosen files.
#include "app/preferences/script_run.hpp"

#include <sys/stat.h>

#include <sstream>

#include "link/ascii_case.hpp"
#include "platform/quiet_process.hpp"

namespace vantle::app {
namespace {

// A value of another JSON type, such as the string "3" or the float 3.0, counts as not set, so the
// check that asked for it is skipped.
std::optional<int64_t> integerSetting(const nlohmann::json& settings, const char* key) {
  auto found = settings.find(key);
  if (found == settings.end() || !found->is_number_integer()) return std::nullopt;
  return found->get<int64_t>();
}

// A text about the script: its name in quotes, then `rest` and the numbers or paths after it.
// (Built by appending: GCC 12 warns falsely about some chains of string "+".)
template <class... Pieces>
std::string aboutScript(const ScriptFile& script, const Pieces&... pieces) {
  // The pieces are joined with nothing between them, so callers put the spaces in their own text:
  // " needs at least ", "2", " files" after a script named tidy gives "tidy" needs at least 2
  // files.
  std::string text = "\"";
  text.append(script.name).append("\"");
  (text.append(pieces), ...);
  return text;
}

// An absent or non-boolean value reads as false, so a restriction applies only when the setting is
// a real true.
bool booleanSetting(const nlohmann::json& settings, const char* key) {
  auto found = settings.find(key);
  return found != settings.end() && found->is_boolean() && found->get<bool>();
}

}  // namespace

// The count is judged before the disk is touched, then the files in their given order. The first
// failure is the answer, so later files may have problems it does not mention.
std::optional<std::string> selectionRefused(const ScriptFile& script,
                                            const std::vector<std::string>& files) {
  const nlohmann::json& settings = script.settings;
  auto count = static_cast<int64_t>(files.size());
  // An empty selection is refused even when minFiles is 0 or absent.
  if (count == 0) return "Choose the files to run " + aboutScript(script, " on");
  if (auto least = integerSetting(settings, "minFiles"); least && count < *least) {
    return aboutScript(script, " needs at least ", std::to_string(*least), " files");
  }
  // A maxFiles of zero or less means no upper bound.
  if (auto most = integerSetting(settings, "maxFiles"); most && *most > 0 && count > *most) {
    return aboutScript(script, " takes at most ", std::to_string(*most), " files");
  }
  std::vector<std::string> extensions;
  if (auto found = settings.find("extensions"); found != settings.end() && found->is_string()) {
    std::istringstream words(found->get<std::string>());
    for (std::string word; words >> word;) {
      // Words may come with or without the dot and in either case: "JPG .png" becomes .jpg and
      // .png. The dot keeps jpg from matching a file named notajpg.
      std::string extension = word.front() == '.' ? "" : ".";
      extensions.push_back(link::asciiLowered(extension.append(word)));
    }
  }
  for (const std::string& file : files) {
    struct stat info {};
    // stat follows symbolic links, so a link to a folder counts as a folder and a dangling link is
    // refused here.
    if (::stat(file.c_str(), &info) != 0) return "No such file or folder: " + file;
    bool folder = S_ISDIR(info.st_mode);
    if (folder && booleanSetting(settings, "filesOnly")) {
      return aboutScript(script, " runs on files only: ", file, " is a folder");
    }
    if (!folder && booleanSetting(settings, "dirsOnly")) {
      return aboutScript(script, " runs on folders only: ", file, " is a file");
    }
    if (!extensions.empty()) {
      // Without a slash rfind gives npos, and npos + 1 wraps to 0, which keeps the whole text.
      std::string name = link::asciiLowered(file.substr(file.rfind('/') + 1));
      bool matches = false;
      for (const std::string& extension : extensions) {
        // The name must be longer than the extension, so a file named just .png does not match
        // .png.
        matches = matches || (name.size() > extension.size() && name.ends_with(extension));
      }
      if (!matches) return aboutScript(script, " does not run on ", file);
    }
  }
  return std::nullopt;
}

// The time allowed is per run: a sequential script on five files with 10 seconds each may take
// about 50 in all.
std::variant<ScriptRun, std::string> runScript(const std::string& folder, const ScriptFile& script,
                                               const std::vector<std::string>& files,
                                               double seconds) {
  if (auto refused = selectionRefused(script, files)) return *refused;
  std::string program = scriptPath(folder, script);
  std::vector<std::vector<std::string>> runs;
  if (booleanSetting(script.settings, "sequential")) {
    for (const std::string& file : files) runs.push_back({program, file});
  } else {
    runs.push_back({program});
    runs.back().insert(runs.back().end(), files.begin(), files.end());
  }
  ScriptRun result;
  for (const auto& argv : runs) {
    auto run = platform::outputWithin(argv, seconds);
    if (!run) return "could not start " + program;
    result.output.append(run->output);
    // A stopped run ends the sequence, so the files after it are not processed, while the output
    // gathered so far is returned.
    if (run->killed) {
      result.stopped = true;
      result.exitStatus = run->exitStatus;
      break;
    }
    // An ordinary failure does not end the sequence, and later statuses do not replace it: runs
    // ending 0, 2, 1 give 2.
    if (run->exitStatus != 0 && result.exitStatus == 0) result.exitStatus = run->exitStatus;
  }
  return result;
}

}  // namespace vantle::app
