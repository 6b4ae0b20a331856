// The app's answers: one `VantleResponse` for each `VantleRequest`.
//
// Each command family has its own unit (answer_*.cpp); this header is what they share. A request
// the app cannot carry out is answered with an `error` text that says why, never with a silent
// success.
#pragma once

#include <cerrno>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "app/answers/opened_files.hpp"
#include "app/drives/volumes.hpp"
#include "app/index/index_store.hpp"
#include "app/query/index_search.hpp"
#include "link/records.hpp"

namespace vantle::app {
namespace content {
class ContentService;
}

class EverythingIndex;

// What an answer may need beyond the request.
struct AppContext {
  IndexStore& store;
  unsigned searchThreads = 2;
  std::string home;
  std::string version;
  // Folders watched for live changes, and folders that could not be watched.
  std::function<size_t()> watchedFolders;
  std::function<size_t()> unwatchedFolders;
  // The preferences file that the settings, shortcuts and filters requests read and change.
  std::string preferencesFile;
  // The folder of the user's scripts.
  std::string scriptsFolder;
  // The mount table the volumes and cloud folders are read from (/proc/self/mountinfo).
  std::string mountTable = "/proc/self/mountinfo";
  // Reads the ignore rules from the preferences again and puts them in force for what is walked
  // and changed from now on. The answer that changed them walks what they cover.
  std::function<void()> rulesChanged = [] {};
  // The whole-disk index, and the drives; the app always has both.
  EverythingIndex* everything = nullptr;
  Volumes* volumes = nullptr;
  // What was opened through the app, listed first by `recents`.
  OpenedFiles openedFiles{};
  // The errno of the latest folder that could not be watched (ENOSPC: the watch limit).
  std::function<int()> unwatchedError = [] { return ENOSPC; };
  // The content index; none when the app runs without its indexer.
  content::ContentService* content = nullptr;
  // The tailscale command that lists the tailnet's computers (run only when it is there).
  std::string tailscaleCommand = "/usr/bin/tailscale";
  // Called after a setting was changed, so that what reads one at start (the file server)
  // follows it.
  std::function<void()> settingsChanged = [] {};
  // A new pairing link for another computer to pair with this one's file server (the link as
  // the status), or why there is none.
  std::function<link::VantleResponse()> pairingLink = nullptr;
  // The computers and browsers paired with this one's file server (the list as the status), and
  // forgetting one of them.
  std::function<link::VantleResponse()> pairedList = nullptr;
  std::function<link::VantleResponse(const std::string& name)> unpair = nullptr;
  // The name this computer's File server is offered under on the local network, "" while it is
  // not: discovery leaves this computer out.
  std::function<std::string()> ownServiceName = [] { return std::string(); };
  // The name this computer gives itself to the others, and the folder of the secrets that
  // pairing with them gave it.
  std::string hostName = "localhost";
  std::string peerSecretsFolder = "";
};

// Who sent the request: its working folder, against which relative paths are read.
struct Requester {
  std::optional<std::string> workingDirectory;
};

link::VantleResponse answerRequest(AppContext& app, const link::VantleRequest& request,
                                   const Requester& requester);

// The reply bytes for the bytes of a request: a response, or an `error` response for a request
// that cannot be read.
std::string answerRequestBytes(AppContext& app, const std::optional<std::string>& bytes,
                               const Requester& requester);

// The text the TCP search service answers a query line with: one path per line, folders with a
// trailing "/", or a line beginning "error: ".
std::string answerTextSearch(AppContext& app, const std::string& query);

// The answer to a search that another computer sent to the file server: {"results": [{"path",
// "isDir", "score", "quality"}], "status"}, or the text that refuses it.
std::variant<nlohmann::json, std::string> answerPeerSearch(AppContext& app,
                                                           const nlohmann::json& body);

// How many results a search answers: `maxResults`, 30 unless given, at most 10,000.
size_t searchResultLimit(const link::VantleRequest& request);

// A search with `mac`, run on that computer through its file server.
link::VantleResponse answerRemoteSearch(AppContext& app, const link::VantleRequest& request);
// `localSearch`'s answer, with the results of the paired computers set to every-search merged in
// by score (each asked at the same time, and left out, named in the status, when it does not
// answer within 2 seconds).
link::VantleResponse withEverySearchComputers(
    AppContext& app, const link::VantleRequest& request,
    const std::function<link::VantleResponse()>& localSearch);
// Whether the last search sent to the computer reached it; nothing before the first.
std::optional<bool> lastSearchReached(const std::string& name);

// The answers of each family.
// A search of this computer's index and, for a default search, of the other computers set to
// every-search; with a computer picked, of that computer's alone.
link::VantleResponse answerSearch(AppContext& app, const link::VantleRequest& request,
                                  const Requester& requester);
// A search of this computer's own index, never asking another: what the desktops' search panes
// (which drop an answer that comes late) and other computers' searches get. With `within`, only
// those paths can be found: a search that narrows earlier results.
link::VantleResponse answerLocalSearch(AppContext& app, const link::VantleRequest& request,
                                       const Requester& requester,
                                       const std::vector<std::string>* within = nullptr);
link::VantleResponse answerStatus(AppContext& app);
link::VantleResponse answerRecents(AppContext& app, const link::VantleRequest& request);
link::VantleResponse answerReindex(AppContext& app, const link::VantleRequest& request);
link::VantleResponse answerCancelIndex(AppContext& app, const link::VantleRequest& request);
link::VantleResponse answerIndexPaths(AppContext& app, const link::VantleRequest& request,
                                      const Requester& requester);
link::VantleResponse answerExplain(AppContext& app, const link::VantleRequest& request,
                                   const Requester& requester);
link::VantleResponse answerWhy(AppContext& app, const link::VantleRequest& request,
                               const Requester& requester);
link::VantleResponse answerChanges(AppContext& app, const link::VantleRequest& request,
                                   const Requester& requester);
// The settings and shortcuts answers need only the preferences file they read and change.
link::VantleResponse answerSettings(const std::string& preferencesFile,
                                    const link::VantleRequest& request);
link::VantleResponse answerShortcuts(const std::string& preferencesFile,
                                     const link::VantleRequest& request);
link::VantleResponse answerFilters(const std::string& preferencesFile,
                                   const link::VantleRequest& request);
link::VantleResponse answerScripts(const std::string& scriptsFolder,
                                   const link::VantleRequest& request);
link::VantleResponse answerOpen(AppContext& app, const link::VantleRequest& request,
                                const Requester& requester);
link::VantleResponse answerEverything(AppContext& app, const link::VantleRequest& request);
link::VantleResponse answerScopes(AppContext& app, const link::VantleRequest& request);
link::VantleResponse answerVolumes(AppContext& app, const link::VantleRequest& request);
link::VantleResponse answerMacs(AppContext& app, const link::VantleRequest& request);
link::VantleResponse answerCloud(AppContext& app, const link::VantleRequest& request,
                                 const Requester& requester);
link::VantleResponse answerIgnore(AppContext& app, const link::VantleRequest& request,
                                  const Requester& requester);

// A search request read into a query and filters.
struct PreparedSearch {
  // The query as read, and its name words with those a quick filter leaves out.
  ParsedQuery parsed;
  Query query;
  SearchFilters filters;
  size_t limit = 0;
  // The drives an all-drives search reads.
  std::vector<Volume> drives;
  // Whether something beside content terms keeps the search to fewer files (a name, an
  // extension, a folder, a filter...): those files can then be read for the content terms.
  bool narrowed = false;
  bool readAll = false;
};
// The query and filters of a search or why request, or the error text that refuses it.
std::variant<PreparedSearch, std::string> prepareSearch(AppContext& app,
                                                        const link::VantleRequest& request,
                                                        const Requester& requester);

// Shared helpers of the answers.
link::VantleResponse failure(std::string text);
// A path of a request made absolute: "~" expanded, a relative path read against the requester's
// working folder, then standardized. Nothing for a relative path when that folder is unknown.
std::optional<std::string> requestPath(const std::string& path, const Requester& requester);
// The scope indexes named by a request's `scopes`, or the error text for the first unknown name.
std::variant<std::vector<size_t>, std::string> namedScopes(
    const IndexStore& store, const std::optional<std::vector<std::string>>& names);
// 1,234,567
std::string groupedNumber(int64_t value);
// "1 entry", "1,234 entries"
std::string entriesText(int64_t count);
// A time in seconds since 1970, in local time, formatted by strftime.
std::string localTimeText(double seconds, const char* format);

}  // namespace vantle::app
