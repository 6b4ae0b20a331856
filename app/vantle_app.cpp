// The app stand-in as a program: start-up, the main loop that follows file changes and signals,
// and an orderly stop.
#include "app/vantle_app.hpp"

#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <systemd/sd-daemon.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

#include "app/answers/answers.hpp"
#include "app/content/content_service.hpp"
#include "app/content/extractor/extractor_location.hpp"
#include "app/desktop/desktop_bus.hpp"
#include "app/desktop/notification_question.hpp"
#include "app/drives/everything_index.hpp"
#include "app/drives/volumes.hpp"
#include "app/file_server_switch.hpp"
#include "app/index/app_files.hpp"
#include "app/index/index_restore.hpp"
#include "app/index/index_store.hpp"
#include "app/index/live_events.hpp"
#include "app/preferences/agent_switch.hpp"
#include "app/preferences/preferences_file.hpp"
#include "app/preferences/script_files.hpp"
#include "app/preferences/script_run.hpp"
#include "app/rules/ignore_lists.hpp"
#include "link/decimal_integer.hpp"
#include "link/errors.hpp"
#include "link/records.hpp"
#include "link/send.hpp"
#include "platform/atomic_file.hpp"
#include "platform/clock.hpp"
#include "platform/descriptor_limit.hpp"
#include "platform/detached_process.hpp"
#include "platform/file_watch.hpp"
#include "platform/freed_memory.hpp"
#include "platform/paths.hpp"
#include "platform/port_listener.hpp"
#include "platform/processors.hpp"
#include "platform/quiet_process.hpp"
#include "platform/request_server.hpp"
#include "platform/standard_streams.hpp"
#include "platform/system_identity.hpp"
#include "platform/tcp_listener.hpp"
#include "platform/unique_fd.hpp"
#include "platform/user_folders.hpp"

namespace vantle::app {
namespace {

constexpr const char* kVersion = "0.1.0";
constexpr const char* kPortName = "com.quietforge.Vantle.cli";
// How often the saved index state is written while changes come in.
constexpr double kStateSaveSeconds = 300;
// How often folders whose listing failed for want of descriptors or memory are read again.
constexpr double kUnreadRetrySeconds = 5;
// Descriptors kept out of the servers' reach, for the walks' folders, the watch, the saved files
// and the programs the app runs: a quarter of what the process may open, and at least this many.
constexpr size_t kLeastDescriptorsKept = 256;

struct Options {
  std::vector<std::string> folders;
  uint16_t port = 29055;
  bool noTcp = false;
  std::string mountTable = "/proc/self/mountinfo";
  std::string everythingRoot = "/";
  std::string tailscale = "/usr/bin/tailscale";
  size_t mostWatches = 0;  // 0: as many as the system allows
  std::string hostName;    // "": the system's
};

// The name this computer gives itself to the user's other computers: the host name.
std::string systemHostName() {
  char name[256] = {};
  if (::gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') return "localhost";
  return name;
}

// `--pairing-link`, `--paired` and `--unpair NAME`: asks the running app about its file server's
// pairing and prints the answer.
int printPairingAnswer(const std::string& action, std::optional<std::string> value = {}) {
  link::VantleRequest request;
  request.command = link::VantleCommand::macs;
  request.action = action;
  request.value = std::move(value);
  try {
    link::VantleResponse response = link::sendRequest(request, 15);
    std::cout << response.status.value_or("") << std::endl;
    return 0;
  } catch (const link::CLIError& error) {
    std::cerr << "vantle-app: " << error.description() << std::endl;
  } catch (const link::TransportError& error) {
    std::cerr << "vantle-app: " << error.message() << std::endl;
  }
  return 1;
}

void say(const std::string& line) { std::cerr << "vantle-app: " << line << std::endl; }

std::string programFolder() {
  std::error_code error;
  auto self = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::string(".") : self.parent_path().string();
}

// The folder nearest to a missing scope folder that is there, watched so that the main loop wakes
// when the scope folder comes back. One watch per missing scope; it is let go once the scope is
// back, unless a scope holds that folder.
class WatchesAboveMissingScopes {
 public:
  WatchesAboveMissingScopes(IndexStore& store, platform::FileWatch& watch)
      : store_(store), watch_(watch) {}

  // Watches above the scopes missing now, then walks those that are back. The watch comes
  // first: a folder made meanwhile is then either seen here or reported by the watch.
  void update() {
    for (const std::string& folder : store_.missingFolders()) {
      std::filesystem::path above = std::filesystem::path(folder).parent_path();
      std::error_code error;
      while (above != above.root_path() && !std::filesystem::is_directory(above, error)) {
        above = above.parent_path();
      }
      std::string& held = watching_[folder];
      if (held == above.string()) continue;
      watch_.watchDirectory(above.string());
      release(std::exchange(held, above.string()));
    }
    store_.walkReturnedScopes();
    const std::vector<std::string> missing = store_.missingFolders();
    for (auto held = watching_.begin(); held != watching_.end();) {
      if (std::find(missing.begin(), missing.end(), held->first) != missing.end()) {
        ++held;
        continue;
      }
      std::string above = held->second;
      held = watching_.erase(held);
      release(above);
    }
  }

 private:
  void release(const std::string& above) {
    if (above.empty()) return;
    for (const auto& [folder, held] : watching_) {
      if (held == above) return;
    }
    if (!store_.scopeHolding(above)) watch_.unwatchDirectory(above);
  }

  IndexStore& store_;
  platform::FileWatch& watch_;
  std::map<std::string, std::string> watching_;  // missing scope folder -> folder watched
};

// The folder the requesting process runs in, against which it meant its relative paths. The
// peer runs as this user (the server checked), so its /proc entry is ours to read.
Requester requesterOf(pid_t peer) {
  Requester requester;
  if (peer <= 0) return requester;
  std::error_code error;
  auto folder = std::filesystem::read_symlink("/proc/" + std::to_string(peer) + "/cwd", error);
  if (!error && folder.is_absolute()) requester.workingDirectory = folder.string();
  return requester;
}

std::vector<std::string> scopeFolders(const Options& options, const AppPreferences& preferences,
                                      const std::string& home) {
  if (!options.folders.empty()) return options.folders;
  if (preferences.scopes && !preferences.scopes->empty()) return *preferences.scopes;
  return {home};
}

IgnoreRules ignoreRules(const std::string& home) {
  return loadIgnoreRules(platform::preferencesFile(), RuleFolders::forHome(home));
}

// Saves the folder scopes' indexes, then writes index-state.json (how far they follow the file
// event history) and unwatched-folders.json into the app's cache folder. The history's position
// is read first: what changes while the indexes are written is then replayed once too often,
// never missed.
void saveIndexState(const IndexStore& store, const std::string& folder) {
  std::string cache = platform::appCacheDirectory();
  auto position = currentHistoryPosition(folder);
  std::vector<std::string> names;
  SavedIndexes saved = saveIndexes(store, cache);
  for (const std::string& failure : saved.failures) say(failure);
  for (size_t scope : saved.scopes) names.push_back(store.scope(scope).rawValue);
  std::vector<std::string> unfollowed = store.unwatchedFolders();
  // Folders whose contents the rules keep out: the replay need not look there either.
  for (const IgnoreRule& rule : store.rules()->rules()) {
    using Kind = IgnoreRule::Kind;
    if (rule.kind != Kind::prefix && rule.kind != Kind::excludedPath &&
        rule.kind != Kind::cloudFolder) {
      continue;
    }
    std::string path = rule.pattern;
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    std::error_code error;
    if (store.scopeHolding(path) && std::filesystem::is_directory(path, error)) {
      unfollowed.push_back(path);
    }
  }
  int error = platform::writeFileAtomically(
      cache + "/index-state.json", indexStateJson(names, position, platform::currentSystem()));
  if (error == 0) {
    error = platform::writeFileAtomically(cache + "/unwatched-folders.json",
                                          unwatchedFoldersJson(unfollowed));
  }
  if (error != 0) say("could not save the index state in " + cache + ": " + std::strerror(error));
}

// Whether the app saved its indexes when it last ran.
bool hasSavedIndexes(const std::string& cache) {
  std::error_code error;
  return std::filesystem::exists(cache + "/index-state.json", error) &&
         !std::filesystem::is_empty(savedIndexFolder(cache), error) && !error;
}

// Runs `vantle catch-up --now` from beside the app, when it is there.
void catchUpNow() {
  std::string vantle = programFolder() + "/vantle";
  if (::access(vantle.c_str(), X_OK) != 0) return;
  platform::QuietRun run = platform::runQuietly({vantle, "catch-up", "--now"});
  if (!run.started || run.exitStatus != 0) say("catch-up did not run; the folders may be walked");
}

// The server card that tells agents how to start the MCP server, naming this app and the
// `vantle` beside it.
void writeServerCard() {
  std::string folder = programFolder();
  int cardError = platform::writeFileAtomically(
      platform::serverCardFile(),
      serverCardJson(kVersion, folder + "/vantle-app", folder + "/vantle"));
  if (cardError != 0) say("could not write the server card: " + std::string(strerror(cardError)));
}

// How long the question of the agent switch waits for a click on its notification: as long as
// a person may take to come back to the screen, not forever.
constexpr double kQuestionSeconds = 120;

// Opens one of the agent switch's URLs: asks at the desktop for start, and sets the preference.
int openURL(const std::string& url) {
  SwitchContext context;
  context.preferencesFile = platform::preferencesFile();
  // A notification with buttons where the desktop shows them, else a dialog.
  context.ask = [](const std::string& question) {
    if (std::optional<bool> answer = askByNotification(question, kQuestionSeconds)) return answer;
    return askAtDesktop(dialogCommands(question), [](const std::vector<std::string>& argv) {
      platform::QuietRun run = platform::runQuietly(argv);
      return run.started ? std::optional<int>(run.exitStatus) : std::nullopt;
    });
  };
  context.refreshCard = writeServerCard;
  return handleSwitchURL(url, context, std::cerr);
}

// A script that runs longer than this is stopped.
constexpr double kScriptSeconds = 600;

// `--run-script NAME FILE...`: the script's output on standard output, what went wrong on standard
// error, and its exit status as ours.
int runSavedScript(const std::string& name, const std::vector<std::string>& files) {
  std::string folder = platform::dataHome() + "/Vantle/Scripts";
  auto script = findScript(folder, name);
  if (!script) {
    say("no script named \"" + name + "\" in " + folder);
    return 1;
  }
  std::vector<std::string> paths;
  for (const std::string& file : files) paths.push_back(platform::absolutePath(file));
  auto ran = runScript(folder, *script, paths, kScriptSeconds);
  if (auto* refused = std::get_if<std::string>(&ran)) {
    say(*refused);
    return 1;
  }
  const ScriptRun& run = std::get<ScriptRun>(ran);
  std::cout << run.output << std::flush;
  if (run.output.size() >= platform::kMostOutputBytes) say("the script's output was cut at 1 MiB");
  if (run.stopped) {
    say("the script ran longer than " + std::to_string(static_cast<int>(kScriptSeconds)) +
        " seconds and was stopped");
    return 1;
  }
  return run.exitStatus;
}

// The servers' options: each server's share of the descriptors left once the app's own are kept
// aside, so that idle clients can never take the descriptors a walk needs to read a folder.
platform::RequestServerOptions serverOptions(size_t descriptorLimit, size_t servers) {
  platform::RequestServerOptions options;
  size_t kept = std::max(kLeastDescriptorsKept, descriptorLimit / 4);
  size_t share = descriptorLimit > kept ? (descriptorLimit - kept) / servers : 0;
  options.maxConnections = std::clamp<size_t>(share, 1, options.maxConnections);
  return options;
}

int serve(const Options& options) {
  // The walks' threads free large buffers at the top of their arenas, which the allocator would
  // otherwise keep, some megabytes each, for as long as the app runs.
  platform::keepFreedMemoryLimits();
  size_t descriptorLimit = platform::raiseOpenFileLimit();
  std::string home = platform::homeFolder();
  AppPreferences preferences = readPreferences(platform::preferencesFile());
  std::vector<std::string> folders = scopeFolders(options, preferences, home);
  for (const std::string& folder : folders) {
    std::error_code error;
    if (!std::filesystem::is_directory(platform::absolutePath(folder), error)) {
      say("not a folder: " + folder);
      return 1;
    }
  }
  std::vector<ScopeDefinition> scopes = scopesForFolders(folders, home);
  IgnoreRules rules = ignoreRules(home);

  // Signals are taken through a descriptor by the main loop; every thread started from here on
  // inherits the blocked mask, so none of them is interrupted by them.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  signal(SIGPIPE, SIG_IGN);
  platform::UniqueFd signalFd(signalfd(-1, &signals, SFD_CLOEXEC | SFD_NONBLOCK));

  // Before the port is open, so that catch-up does not take the app for running: bring the
  // change journal up to the history's present, when there are saved indexes it could update.
  bool startedFromSaved = hasSavedIndexes(platform::appCacheDirectory());
  if (startedFromSaved) catchUpNow();

  auto port = platform::PortListener::open(kPortName);
  if (!port.listener) {
    say(port.error);
    return 1;
  }
  // Only one app serves the port, and only the serving app saves: what a save left half-written
  // is from one that was killed.
  removeUnfinishedSaves(platform::appCacheDirectory());
  platform::TcpListenResult tcp;
  if (!options.noTcp) {
    tcp = platform::listenOnLoopback(options.port);
    if (!tcp.socket) {
      say(tcp.error);
      return 1;
    }
  }

  std::optional<platform::FileWatch> watch;
  if (auto created = platform::FileWatch::create();
      auto* made = std::get_if<platform::FileWatch>(&created)) {
    watch.emplace(std::move(*made));
  } else {
    say(std::string("live updates are off: inotify: ") + std::strerror(std::get<int>(created)));
  }
  // The store is made below; no folder is watched before it is. Folders outside the scopes are
  // never watched with what is below them: the one above a missing scope folder is watched
  // alone.
  IndexStore* storeForFilter = nullptr;
  if (watch) {
    watch->setMostWatches(options.mostWatches);
    watch->setFilter([&storeForFilter](const std::string& folder) {
      return storeForFilter->rules()->excludes(folder + "/") != nullptr ||
             !storeForFilter->scopeHolding(folder);
    });
  }

  IndexStore::Options storeOptions;
  storeOptions.walkThreads = std::max(2u, std::thread::hardware_concurrency());
  // Why the last folder could not be watched: status blames the watch limit only when it was
  // reached. The walks' threads set it.
  std::atomic<int> lastWatchError{0};
  storeOptions.onFolder = [&](const std::string& folder) {
    if (!watch) return true;
    const int error = watch->watchDirectory(folder);
    if (error == 0 || error == ENOENT) return true;
    lastWatchError = error;
    return false;
  };
  // The content index follows what the live updates change; it starts once the walks are under
  // way.
  std::atomic<content::ContentService*> contentService{nullptr};
  storeOptions.onChange = [&](const std::string& path, Change::Kind kind, bool isDir) {
    if (content::ContentService* service = contentService.load()) {
      service->changed(path, kind == Change::Kind::removed, isDir);
    }
  };
  IndexStore store(scopes, rules, storeOptions);
  storeForFilter = &store;
  // Scopes the user turned off stay off.
  const nlohmann::json saved = readPreferencesOrDefaults(platform::preferencesFile());
  if (auto off = saved.find("disabledScopes"); off != saved.end() && off->is_array()) {
    for (const auto& id : *off) {
      if (!id.is_string()) continue;
      auto scope = store.scopeNamed(id.get<std::string>());
      if (scope && store.scope(*scope).kind == ScopeKind::folder) store.setEnabled(*scope, false);
    }
  }
  auto everythingSwitch = saved.find("everythingEnabled");
  EverythingIndex everything(store, platform::absolutePath(options.everythingRoot),
                             options.mountTable,
                             everythingSwitch == saved.end() || !everythingSwitch->is_boolean() ||
                                 everythingSwitch->get<bool>());
  Volumes volumes(store, platform::preferencesFile(), options.mountTable);
  // A search shares its slots among threads, one for each processor the app may run on (eight
  // at most); more threads than that would only take turns.
  AppContext context{store,
                     std::min(platform::usableProcessors(), 8u),
                     home,
                     kVersion,
                     [&] { return watch ? watch->watchCount() : size_t{0}; },
                     [&] { return store.unwatchedCount(); },
                     platform::preferencesFile(),
                     platform::dataHome() + "/Vantle/Scripts"};
  context.mountTable = options.mountTable;
  context.tailscaleCommand = options.tailscale;
  context.unwatchedError = [&] { return lastWatchError.load(); };
  context.everything = &everything;
  context.volumes = &volumes;
  context.rulesChanged = [&] { store.replaceRules(ignoreRules(home)); };
  // The file server runs on threads of its own, off by default; a change of its settings starts,
  // stops or moves it.
  context.hostName = options.hostName.empty() ? systemHostName() : options.hostName;
  context.peerSecretsFolder = platform::dataHome() + "/com.quietforge.Vantle/paired-secrets";
  std::optional<FileServerSwitch> fileServer;
  fileServer.emplace(context, platform::dataHome() + "/com.quietforge.Vantle/file-server",
                     context.hostName);
  context.settingsChanged = [&] { fileServer->follow(); };
  context.pairingLink = [&] { return fileServer->pairingLink(); };
  context.pairedList = [&] { return fileServer->pairedList(); };
  context.unpair = [&](const std::string& name) { return fileServer->unpair(name); };
  context.ownServiceName = [&] { return fileServer->publishedName(); };

  // The content indexer is a program of its own beside this one; without it the content terms
  // of a query are refused. The service is in place before requests are served, and starts once
  // the indexes are restored or being walked.
  std::optional<content::ContentService> contents;
  std::string indexer;
  for (const std::string& folder : content::extractorFolders()) {
    if (::access((folder + "/vantle-content").c_str(), X_OK) == 0) {
      indexer = folder + "/vantle-content";
      break;
    }
  }
  if (!indexer.empty()) {
    contents.emplace(store, content::ContentService::Options{
                                indexer, platform::appCacheDirectory() + "/content"});
    contentService = &*contents;
    context.content = &*contents;
  } else {
    say("no content indexer (vantle-content) beside the app: searching inside files is off");
  }

  platform::PortFraming portFraming;
  portFraming.handler = [&](std::optional<std::string> data,
                            pid_t peer) -> std::optional<std::string> {
    return answerRequestBytes(context, data, requesterOf(peer));
  };
  platform::RequestServerOptions connections =
      serverOptions(descriptorLimit, options.noTcp ? 1 : 2);
  platform::RequestServer portServer(port.listener->takeSocket(), std::move(portFraming),
                                     connections);
  if (auto error = portServer.start()) {
    say(*error);
    return 1;
  }
  std::optional<platform::RequestServer> tcpServer;
  if (tcp.socket) {
    platform::LineFraming lineFraming;
    lineFraming.handler = [&](std::string line) { return answerTextSearch(context, line); };
    tcpServer.emplace(std::move(tcp.socket), std::move(lineFraming), connections);
    if (auto error = tcpServer->start()) {
      say(*error);
      return 1;
    }
  }

  // The desktops' search panes, on the session bus when there is one.
  DesktopSearch::Programs desktopPrograms;
  desktopPrograms.start = [home](const std::vector<std::string>& argv) {
    return platform::startDetached(argv, home);
  };
  desktopPrograms.find = [](const std::string& name) -> std::optional<std::string> {
    auto found = platform::findProgram(name);
    if (auto* path = std::get_if<std::string>(&found)) return *path;
    return std::nullopt;
  };
  desktopPrograms.vantle = programFolder() + "/vantle";
  DesktopSearch desktopSearch(context, std::move(desktopPrograms));
  std::unique_ptr<DesktopBus> desktopBus;
  if (auto started = DesktopBus::start(desktopSearch);
      auto* bus = std::get_if<std::unique_ptr<DesktopBus>>(&started)) {
    desktopBus = std::move(*bus);
  } else {
    say(std::get<std::string>(started));
  }

  // Start from the saved indexes where the change journal brings them up to date; walk the rest.
  Restored restored = restoreSavedIndexes(store, platform::appCacheDirectory(),
                                          currentHistoryPosition(programFolder()));
  if (restored.scopes.empty()) {
    if (startedFromSaved) say("walking the folders: " + restored.why);
  } else {
    say("started from the saved indexes, " + std::to_string(restored.changesApplied) +
        " changes applied from the change journal");
  }
  for (size_t i = 0; i < scopes.size(); ++i) {
    if (std::find(restored.scopes.begin(), restored.scopes.end(), i) == restored.scopes.end()) {
      store.startWalk(i, false);
    }
  }
  volumes.update();
  if (contents) contents->start();
  // The store outlives the content service: no change reaches it once it is gone.
  struct ForgetContentService {
    std::atomic<content::ContentService*>& service;
    ~ForgetContentService() { service = nullptr; }
  } forgetContentService{contentService};
  std::optional<WatchesAboveMissingScopes> aboveMissing;
  if (watch) aboveMissing.emplace(store, *watch);

  std::string folder = programFolder();
  writeServerCard();
  fileServer->follow();

  std::string where = port.listener->path();
  if (tcp.port != 0 || !options.noTcp) where += " and 127.0.0.1:" + std::to_string(tcp.port);
  say("serving " + where);
  std::cout << "listening" << std::endl;
  sd_notify(0, "READY=1");

  // The walks whose indexes were saved: a walk too quick for any pass of the loop to see it
  // running is saved too.
  uint64_t walksSaved = 0;
  bool savedOnce = false;
  bool changedSinceSave = false;
  auto lastSave = std::chrono::steady_clock::now();
  auto lastUnreadRetry = lastSave;
  while (true) {
    pollfd fds[2] = {{signalFd.get(), POLLIN, 0}, {watch ? watch->fd() : -1, POLLIN, 0}};
    int ready = ::poll(fds, 2, 1000);
    if (ready < 0 && errno != EINTR) break;
    if (fds[0].revents & POLLIN) break;
    if (watch && (fds[1].revents & POLLIN)) {
      std::vector<platform::FileEvent> events = watch->readEvents();
      applyFileEvents(store, events);
      changedSinceSave = changedSinceSave || !events.empty();
    }
    if (aboveMissing) aboveMissing->update();
    // Drives plugged in or out since the last look, and drives due for their interval walk.
    volumes.update();
    volumes.walkDue(platform::wallClockSeconds());
    auto now = std::chrono::steady_clock::now();
    if (now - lastUnreadRetry > std::chrono::duration<double>(kUnreadRetrySeconds)) {
      lastUnreadRetry = now;
      if (store.readUnreadFolders() > 0) changedSinceSave = true;
    }
    bool walking = store.anyWalking();
    uint64_t walksEnded = store.walksEnded();
    if (!walking &&
        (!savedOnce || walksEnded != walksSaved ||
         (changedSinceSave && now - lastSave > std::chrono::duration<double>(kStateSaveSeconds)))) {
      saveIndexState(store, folder);
      // The saved forms were built whole in memory, as large as the indexes themselves.
      platform::returnFreedMemory();
      if (!savedOnce) {
        say("walks done: " + std::to_string(store.entryCount()) + " entries, index " +
            std::to_string(store.memoryBytes()) + " bytes, heap in use " +
            std::to_string(platform::heapBytesInUse()) + " bytes");
      }
      savedOnce = true;
      walksSaved = walksEnded;
      changedSinceSave = false;
      lastSave = now;
    }
  }

  sd_notify(0, "STOPPING=1");
  say("stopping");
  desktopBus.reset();
  portServer.stop();
  if (tcpServer) tcpServer->stop();
  fileServer.reset();
  if (!store.anyWalking()) saveIndexState(store, folder);
  return 0;
}

int runAppCommandLine(int argc, char** argv) {
  CLI::App cli("The Vantle app stand-in: keeps a live index of your folders and answers vantle",
               "vantle-app");
  Options options;
  cli.add_option("--folder", options.folders,
                 "A folder to index (repeatable); default: the preferences' scopes, else $HOME")
      ->type_name("DIR");
  // In decimal, as every number of the tool's command line: the parser's own reading would also
  // take " 5" or "0x10".
  cli.add_option_function<std::string>(
         "--port",
         [&options](const std::string& value) {
           options.port = static_cast<uint16_t>(*link::parseDecimalInteger(value));
         },
         "TCP port of the search service")
      ->check(CLI::Validator(
          [](std::string& value) -> std::string {
            auto port = link::parseDecimalInteger(value);
            // 0 asks the system for any free port.
            return port && *port >= 0 && *port <= 65535 ? "" : "not a port number: " + value;
          },
          ""))
      ->type_name("UINT")
      ->default_str(std::to_string(options.port));
  cli.add_flag("--no-tcp", options.noTcp, "Do not serve the TCP search");
  cli.add_option_function<std::string>(
         "--most-watches",
         [&options](const std::string& value) {
           options.mostWatches = static_cast<size_t>(*link::parseDecimalInteger(value));
         },
         "Watch at most N folders for live updates, leaving the system's other inotify watches "
         "to other programs (0: no limit but the system's)")
      ->check(CLI::Validator(
          [](std::string& value) -> std::string {
            auto most = link::parseDecimalInteger(value);
            return most && *most >= 0 ? "" : "not a number of folders: " + value;
          },
          ""))
      ->type_name("N");
  cli.add_option("--mount-table", options.mountTable,
                 "The mount table that names the drives (a copy of it, for trying things out)")
      ->type_name("FILE")
      ->capture_default_str();
  cli.add_option("--tailscale", options.tailscale,
                 "The tailscale command that lists the tailnet's computers (an absolute path)")
      ->type_name("FILE")
      ->capture_default_str();
  cli.add_option("--everything-root", options.everythingRoot,
                 "The folder the Everything index walks: every file below it")
      ->type_name("DIR")
      ->capture_default_str();
  cli.add_option("--host-name", options.hostName,
                 "The name this computer gives itself to your other computers (default: the "
                 "host name)")
      ->type_name("NAME");
  bool pairingLink = false;
  cli.add_flag("--pairing-link", pairingLink,
               "Print a new link that pairs another computer, or a browser that opens it, with the "
               "running app's file server, then end");
  bool paired = false;
  cli.add_flag("--paired", paired,
               "List the computers and browsers paired with the running app's file server, then "
               "end");
  std::string unpairName;
  CLI::Option* unpair =
      cli.add_option("--unpair", unpairName,
                     "Forget a computer or browser paired with the running app's file server (a "
                     "lost phone's browser, say), then end")
          ->type_name("NAME");
  std::string url;
  CLI::Option* openUrl =
      cli.add_option("--open-url", url,
                     "Open vantle://mcp/start (ask to allow agent changes) or vantle://mcp/stop, "
                     "then end")
          ->type_name("URL");
  std::string scriptName;
  std::vector<std::string> scriptFiles;
  CLI::Option* runScriptOption =
      cli.add_option("--run-script", scriptName,
                     "Run a saved script on the files given after it, as the search window runs "
                     "it on the selection, then end with its status")
          ->type_name("NAME");
  cli.add_option("files", scriptFiles, "The files a script runs on")->type_name("FILE");
  // `vantle` opens the URLs by running the app named in the server card with the URL as its one
  // argument, as a desktop's URL handler does.
  if (argc == 2 && std::string_view(argv[1]).rfind("vantle://", 0) == 0) return openURL(argv[1]);
  cli.set_version_flag("--version", kVersion);
  try {
    cli.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    // Help and the version end well; anything else is a wrong command line, 64 as in the tool.
    return cli.exit(error) == 0 ? 0 : 64;
  }
  if (*openUrl) return openURL(url);
  if (pairingLink) return printPairingAnswer("pairing-link");
  if (paired) return printPairingAnswer("paired");
  if (*unpair) return printPairingAnswer("unpair", unpairName);
  if (*runScriptOption) return runSavedScript(scriptName, scriptFiles);
  if (!scriptFiles.empty()) {
    std::cerr << "vantle-app: files are given with --run-script only\n";
    return 64;
  }
  return serve(options);
}

}  // namespace

int runApp(int argc, char** argv) {
  return platform::runWithStandardStreams("vantle-app",
                                          [&] { return runAppCommandLine(argc, argv); });
}

}  // namespace vantle::app
