// libFuzzer target for the app's request handling: any bytes a client sends reach
// `answerRequestBytes` and must come back as an answer, without a crash, leak or hang.
//
// The app runs over a small tree in a private temporary folder, made once: the home folder (the
// one folder scope, with a cloud folder in it), the Everything index rooted at a folder of its own,
// a mount table with two network shares in the tree (cifs and nfs4, so that the drive answers find
// drives to list, change and walk), and the XDG folders, which hold the preferences, the scripts
// and the desktop's recent files. The app's own answers then save a filter or two, a script,
// another computer and an ignore line, so that requests which change or delete such things find
// one. Every input starts from that state: the preferences and the scripts are put
// back when an answer changed them, and after a request that may change the index (walks,
// scopes, ignore rules, cloud folders...) the store is made again.
//
// Requests that start programs are left out, so no input opens a window, runs a program or
// waits for one: every `open` action (the default program, the file manager over D-Bus, the
// terminal, the editor, the shelf program, and the stash, which is written in the user's data
// folder) and `macs discover` (which asks the network and runs tailscale); and `macs add`,
// which connects to the computer named to pair with it. The answers start nothing else; in case
// one ever does, starting a program here stops the fuzzer with a report.
//
// With VANTLE_FUZZ_SHOW_ANSWERS in the environment each answer is printed, which shows what a
// seed reaches: `VANTLE_FUZZ_SHOW_ANSWERS=1 build/fuzz/answer_fuzzer tests/fuzz/answer_seeds/*`.
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/answers/answers.hpp"
#include "app/drives/everything_index.hpp"
#include "app/drives/volumes.hpp"
#include "app/index/index_store.hpp"
#include "app/index/scope.hpp"
#include "app/rules/ignore_lists.hpp"
#include "link/payload_records.hpp"
#include "link/records.hpp"
#include "platform/user_folders.hpp"

namespace fs = std::filesystem;

namespace {

using vantle::link::VantleCommand;

[[noreturn]] void refuseToStart(const char* how) {
  std::fprintf(stderr, "answer_fuzzer: an answer tried to start a program (%s)\n", how);
  __builtin_trap();
}

}  // namespace

// The ways a program is started: posix_spawn, and fork with the exec family. Defined here, they
// take the place of the C library's for the whole program.
extern "C" int posix_spawn(pid_t*, const char*, const posix_spawn_file_actions_t*,
                           const posix_spawnattr_t*, char* const[], char* const[]) {
  refuseToStart("posix_spawn");
}
extern "C" int posix_spawnp(pid_t*, const char*, const posix_spawn_file_actions_t*,
                            const posix_spawnattr_t*, char* const[], char* const[]) {
  refuseToStart("posix_spawnp");
}
extern "C" pid_t fork() { refuseToStart("fork"); }
extern "C" pid_t vfork() { refuseToStart("vfork"); }
extern "C" int execve(const char*, char* const[], char* const[]) { refuseToStart("execve"); }
extern "C" int execvp(const char*, char* const[]) { refuseToStart("execvp"); }
extern "C" int execv(const char*, char* const[]) { refuseToStart("execv"); }

namespace {

namespace app = vantle::app;

void writeFile(const fs::path& path, std::string_view content) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  if (!out) std::abort();
}

std::string fileBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string temporaryFolder(const std::string& parent, const char* name) {
  std::string pattern = parent + "/" + name + "-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) std::abort();
  return pattern;
}

// What tells a file or folder that was replaced or changed from the one that was there: a
// rename gives another inode, a write a later time.
struct Stamp {
  ino_t inode = 0;
  timespec changed{};
  off_t size = -1;
  bool operator==(const Stamp& other) const {
    return inode == other.inode && changed.tv_sec == other.changed.tv_sec &&
           changed.tv_nsec == other.changed.tv_nsec && size == other.size;
  }
};

Stamp stampOf(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return {};
  return {info.st_ino, info.st_mtim, info.st_size};
}

// The private tree, and the app over it.
struct Sandbox {
  fs::path root;
  std::string everythingParent;  // when the Everything root cannot lie in `root`
  std::string home;
  std::string everythingRoot;
  std::string mountTable;
  std::string preferencesFile;
  std::string scriptsFolder;
  app::Requester requester;

  std::unique_ptr<app::IndexStore> store;
  std::unique_ptr<app::EverythingIndex> everything;
  std::unique_ptr<app::Volumes> volumes;
  std::unique_ptr<app::AppContext> context;

  // The initial preferences and scripts, and their stamps when they were last put back.
  std::string savedPreferences;
  std::map<std::string, std::string> savedScripts;
  Stamp preferencesStamp;
  Stamp scriptsStamp;

  void makeTree() {
    const char* tmp = std::getenv("TMPDIR");
    root = temporaryFolder(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp", "vantle-answer-fuzz");
    home = (root / "home").string();
    mountTable = (root / "mountinfo").string();
    // The Everything walk stays out of the kernel's folders (/dev, /run, /proc, /sys), and so
    // out of a temporary folder in /dev/shm; its root then goes to /tmp. It is only read.
    everythingRoot = (root / "disk").string();
    for (const char* kernel : {"/dev/", "/run/", "/proc/", "/sys/"}) {
      if (root.string().starts_with(kernel)) {
        everythingParent = temporaryFolder("/tmp", "vantle-answer-fuzz-disk");
        everythingRoot = everythingParent + "/disk";
      }
    }

    // Every folder the code finds through the environment lies in the tree.
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (root / "cache").c_str(), 1);
    ::setenv("XDG_STATE_HOME", (root / "state").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (root / "run").c_str(), 1);
    preferencesFile = vantle::platform::preferencesFile();
    scriptsFolder = vantle::platform::dataHome() + "/Vantle/Scripts";

    for (const char* file :
         {"notes.txt", "report.pdf", "src/main.cpp", "src/.hidden", "src/deeper/photo.jpg",
          "naïve café.md", "Dropbox/shared.doc", "node_modules/left-out.js"}) {
      writeFile(root / "home" / file, "x");
    }
    writeFile(fs::path(everythingRoot) / "etc" / "hosts", "x");
    writeFile(fs::path(everythingRoot) / "bin" / "tool", "x");
    // The root file system, which is no drive, and the two shares, each with a file or two.
    std::string shares = (root / "shares").string();
    std::string table = "27 1 254:0 / / rw,relatime - ext4 /dev/vda rw\n";
    table.append("40 27 0:50 / ").append(shares).append("/nas rw - cifs //nas/public rw\n");
    table.append("41 27 0:51 / ").append(shares).append("/team\\040files rw - nfs4 srv:/team rw\n");
    writeFile(mountTable, table);
    for (const char* file : {"nas/budget.ods", "nas/.hidden/old.txt", "team files/plan.md"}) {
      writeFile(fs::path(shares) / file, "x");
    }
    std::string recent = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<xbel version=\"1.0\">\n";
    for (const char* used : {"/notes.txt", "/src"}) {
      recent.append("  <bookmark href=\"file://").append(home).append(used);
      recent.append("\" modified=\"2024-05-01T10:00:00Z\"/>\n");
    }
    recent.append("</xbel>\n");
    writeFile(root / "data" / "recently-used.xbel", recent);
    fs::create_directories(root / "run");
    requester.workingDirectory = home;
  }

  // The app as it is after its first walks.
  void start() {
    app::IndexStore::Options options;
    options.walkThreads = 1;
    // A finished walk is not reported once more by the next status, so that an answer does not
    // depend on how long ago the last one ran.
    options.unseenWalkReportSeconds = 0;
    store = std::make_unique<app::IndexStore>(
        app::scopesForFolders({home}, home),
        app::loadIgnoreRules(preferencesFile, app::RuleFolders::forHome(home)), options);
    everything = std::make_unique<app::EverythingIndex>(*store, everythingRoot, mountTable, true);
    volumes = std::make_unique<app::Volumes>(*store, preferencesFile, mountTable);
    context.reset(new app::AppContext{*store, 1, home, "0.0.0-fuzz", [] { return size_t{0}; },
                                      [] { return size_t{0}; }, preferencesFile, scriptsFolder});
    context->mountTable = mountTable;
    context->everything = everything.get();
    context->volumes = volumes.get();
    context->rulesChanged = [this] {
      store->replaceRules(app::loadIgnoreRules(preferencesFile, app::RuleFolders::forHome(home)));
    };
    store->startWalk(0, false);
    everything->startWalk();
    volumes->update();
    store->waitForWalks();
  }

  void stop() {
    context.reset();
    volumes.reset();
    everything.reset();
    store.reset();
  }

  // Saves a few things through the app's own answers, then keeps the files they are in.
  void makeSavedThings() {
    using vantle::link::VantleRequest;
    std::vector<VantleRequest> requests;
    auto add = [&](VantleCommand command, std::string action) -> VantleRequest& {
      VantleRequest& request = requests.emplace_back();
      request.command = command;
      request.action = std::move(action);
      return request;
    };
    vantle::link::VantleFilterSpec quick;
    quick.kind = "quick";
    quick.name = "Docs";
    quick.extensions = "pdf md txt";
    quick.key = "d";
    add(VantleCommand::filters, "write").payload = vantle::link::encodeFilterSpec(quick);
    vantle::link::VantleFilterSpec folder;
    folder.kind = "folder";
    folder.name = "Sources";
    folder.folders = std::vector<std::string>{"~/src"};
    folder.maxDepth = 3;
    add(VantleCommand::filters, "write").payload = vantle::link::encodeFilterSpec(folder);
    vantle::link::VantleScriptSpec script;
    script.name = "count";
    script.runner = "sh";
    script.code = "wc -l \"$@\"";
    script.key = "c";
    script.minFiles = 1;
    add(VantleCommand::scripts, "write").payload = vantle::link::encodeScriptSpec(script);
    add(VantleCommand::macs, "add").value = "studio.local";
    VantleRequest& ignore = add(VantleCommand::ignore, "add");
    ignore.key = "home";
    ignore.paths = std::vector<std::string>{"*.log"};

    for (const VantleRequest& request : requests) {
      vantle::link::VantleResponse response = app::answerRequest(*context, request, requester);
      if (response.error) {
        std::fprintf(stderr, "answer_fuzzer: %s was refused: %s\n",
                     vantle::link::encodeRequest(request).c_str(), response.error->c_str());
        std::abort();
      }
      store->waitForWalks();
    }
    savedPreferences = fileBytes(preferencesFile);
    for (const auto& entry : fs::directory_iterator(scriptsFolder)) {
      savedScripts[entry.path().filename().string()] = fileBytes(entry.path());
    }
    preferencesStamp = stampOf(preferencesFile);
    scriptsStamp = stampOf(scriptsFolder);
  }

  // The preferences and the scripts as they were at the start, written again only when an
  // answer changed them.
  void resetFiles() {
    if (!(stampOf(preferencesFile) == preferencesStamp)) {
      writeFile(preferencesFile, savedPreferences);
      preferencesStamp = stampOf(preferencesFile);
    }
    if (!(stampOf(scriptsFolder) == scriptsStamp)) {
      std::error_code ignored;
      fs::remove_all(scriptsFolder, ignored);
      for (const auto& [name, bytes] : savedScripts) {
        writeFile(fs::path(scriptsFolder) / name, bytes);
        fs::permissions(fs::path(scriptsFolder) / name, fs::perms::owner_all);
      }
      scriptsStamp = stampOf(scriptsFolder);
    }
  }

  // What an answer may have put in the data folder is the scripts folder alone.
  void checkDataFolder() {
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(root / "data" / "Vantle", error)) {
      if (entry.path().filename() != "Scripts") {
        std::fprintf(stderr, "answer_fuzzer: %s was written beside the scripts folder\n",
                     entry.path().c_str());
        __builtin_trap();
      }
    }
  }
};

Sandbox* sandbox = nullptr;
bool showAnswers = false;

void removeTree() {
  if (sandbox == nullptr) return;
  sandbox->stop();
  std::error_code ignored;
  fs::remove_all(sandbox->root, ignored);
  if (!sandbox->everythingParent.empty()) fs::remove_all(sandbox->everythingParent, ignored);
}

// The requests whose answers start programs or reach other computers: left out.
bool startsPrograms(const vantle::link::VantleRequest& request) {
  if (request.command == VantleCommand::open) return true;
  return request.command == VantleCommand::macs &&
         (request.action == "discover" || request.action == "add");
}

// The requests whose answers read the index and the files without changing them, or change only
// the preferences and scripts files, which are put back after each input anyway. The changes
// pane's hidden paths live in the store.
bool leavesStoreAsItWas(const vantle::link::VantleRequest& request) {
  static const std::set<VantleCommand> kReaders = {
      VantleCommand::search,   VantleCommand::status,    VantleCommand::recents,
      VantleCommand::indexHas, VantleCommand::explain,   VantleCommand::why,
      VantleCommand::settings, VantleCommand::shortcuts, VantleCommand::filters,
      VantleCommand::scripts,  VantleCommand::macs};
  if (request.command == VantleCommand::changes) {
    return request.action != "hide" && request.action != "unhide";
  }
  return kReaders.count(request.command) != 0;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  showAnswers = std::getenv("VANTLE_FUZZ_SHOW_ANSWERS") != nullptr;
  sandbox = new Sandbox;
  sandbox->makeTree();
  std::atexit(removeTree);
  sandbox->start();
  sandbox->makeSavedThings();
  // The walks see the ignore line saved above.
  sandbox->stop();
  sandbox->start();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::optional<std::string> bytes;
  if (size > 0) bytes.emplace(reinterpret_cast<const char*>(data), size);
  std::optional<vantle::link::VantleRequest> request;
  if (bytes) request = vantle::link::decodeRequest(*bytes);
  if (request && startsPrograms(*request)) return -1;

  std::string answer = app::answerRequestBytes(*sandbox->context, bytes, sandbox->requester);
  if (!vantle::link::decodeResponse(answer)) {
    std::fprintf(stderr, "answer_fuzzer: the answer is not a readable response: %s\n",
                 answer.c_str());
    __builtin_trap();
  }
  if (showAnswers) std::printf("%s\n", answer.c_str());
  sandbox->store->waitForWalks();

  if (request && request->command == VantleCommand::scripts) sandbox->checkDataFolder();
  sandbox->resetFiles();
  if (request && !leavesStoreAsItWas(*request)) {
    sandbox->stop();
    sandbox->start();
  }
  return 0;
}
