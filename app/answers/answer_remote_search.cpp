// A search run on another computer: `search --mac NAME` sent to that computer's file server over
// its pinned HTTPS, with the secret that pairing gave, and its results named NAME:/path.
#include <algorithm>
#include <future>
#include <map>
#include <mutex>

#include "app/answers/answers.hpp"
#include "app/answers/paired_access.hpp"
#include "app/drives/other_macs.hpp"
#include "app/fileserver/peer_client.hpp"
#include "app/preferences/preferences_file.hpp"
#include "link/ascii_case.hpp"
#include "platform/mount_table.hpp"

namespace vantle::app {
namespace {

using nlohmann::json;

// How long another computer has to answer a search.
constexpr double kRemoteSearchSeconds = 10;
// A computer searched with every default search is dropped when slower than this: the local
// results wait for it.
constexpr double kEverySearchSeconds = 2;

// The sources of this computer's network mounts: the other computer leaves out what it has on
// the same shares, which this one finds in its own index.
json mountedShares(const std::string& mountTable) {
  json sources = json::array();
  for (const platform::Mount& mount : platform::readMountTable(mountTable)) {
    if (platform::isNetworkFileSystem(mount.type)) sources.push_back(mount.source);
  }
  return sources;
}

json searchBody(AppContext& app, const link::VantleRequest& request) {
  json body = {{"query", request.query.value_or("")},
               {"mountedShares", mountedShares(app.mountTable)}};
  if (request.maxResults) body["maxResults"] = *request.maxResults;
  if (request.mode) body["mode"] = *request.mode;
  if (request.quickFilter) body["quickFilter"] = *request.quickFilter;
  if (request.folderFilter) body["folderFilter"] = *request.folderFilter;
  if (request.dirsOnly) body["dirsOnly"] = *request.dirsOnly;
  return body;
}

// A member of another computer's answer, or `fallback` when it is missing or of another type:
// the answer is the other side's, and nothing in it may throw here.
bool flag(const json& object, const char* key) {
  auto found = object.find(key);
  return found != object.end() && found->is_boolean() && found->get<bool>();
}
int64_t number(const json& object, const char* key) {
  auto found = object.find(key);
  return found != object.end() && found->is_number_integer() ? found->get<int64_t>() : 0;
}
std::string text(const json& object, const char* key) {
  auto found = object.find(key);
  return found != object.end() && found->is_string() ? found->get<std::string>() : "";
}

std::mutex reachLock;
std::map<std::string, bool> reached;  // by computer name, lowered

void noteReach(const std::string& name, bool reachedIt) {
  std::lock_guard hold(reachLock);
  reached[link::asciiLowered(name)] = reachedIt;
}

// The search on one paired computer within `seconds`: its answer with the paths named, or the
// failure. Whether it was reached is noted for `mac list`.
link::VantleResponse searchOn(AppContext& app, const OtherComputer& computer,
                              const link::VantleRequest& request, double seconds) {
  auto access = pairedAccess(app, computer);
  if (auto* refused = std::get_if<link::VantleResponse>(&access)) return *refused;
  auto& [endpoint, secret] = std::get<PairedAccess>(access);
  fileserver::PeerClient client(endpoint, secret, seconds);
  fileserver::PeerReply reply = client.postJson("/search", searchBody(app, request));
  noteReach(computer.name, reply.status == 200);
  if (reply.status == 0) return failure(reply.failure);
  json body = reply.json();
  if (reply.status == 401) {
    return failure(computer.name +
                   " does not know this computer any more: remove it and pair again");
  }
  if (reply.status != 200) {
    std::string why = text(body, "error");
    return failure(computer.name + ": " +
                   (why.empty() ? "status " + std::to_string(reply.status) : why));
  }

  // The other computer is asked for no more than the count, and whatever more it sends is
  // dropped here.
  link::VantleResponse response;
  response.results.emplace();
  int64_t rank = 0;
  const size_t limit = searchResultLimit(request);
  auto results = body.find("results");
  if (results != body.end() && results->is_array()) {
    for (const json& result : *results) {
      if (response.results->size() == limit) break;
      if (!result.is_object() || !result.contains("path") || !result["path"].is_string()) continue;
      link::VantleSearchResult hit;
      hit.path = computer.name + ":" + result["path"].get<std::string>();
      hit.isDir = flag(result, "isDir");
      hit.score = number(result, "score");
      hit.quality = number(result, "quality");
      hit.rank = ++rank;
      response.results->push_back(std::move(hit));
    }
  }
  response.status = "On " + computer.name + ": " + text(body, "status");
  return response;
}

}  // namespace

std::optional<bool> lastSearchReached(const std::string& name) {
  std::lock_guard hold(reachLock);
  auto found = reached.find(link::asciiLowered(name));
  if (found == reached.end()) return std::nullopt;
  return found->second;
}

link::VantleResponse answerRemoteSearch(AppContext& app, const link::VantleRequest& request) {
  const std::string& name = *request.mac;
  auto computer = findComputer(readPreferencesOrDefaults(app.preferencesFile), name);
  if (!computer) {
    return failure("No other computer named \"" + name + "\" has been added (vantle mac list)");
  }
  return searchOn(app, *computer, request, kRemoteSearchSeconds);
}

link::VantleResponse withEverySearchComputers(
    AppContext& app, const link::VantleRequest& request,
    const std::function<link::VantleResponse()>& localSearch) {
  std::vector<OtherComputer> computers;
  for (OtherComputer& computer : otherComputers(readPreferencesOrDefaults(app.preferencesFile))) {
    if (computer.enabled && computer.everySearch) computers.push_back(std::move(computer));
  }
  if (computers.empty()) return localSearch();
  std::vector<std::future<link::VantleResponse>> remote;
  for (const OtherComputer& computer : computers) {
    remote.push_back(std::async(std::launch::async, [&app, computer, request] {
      return searchOn(app, computer, request, kEverySearchSeconds);
    }));
  }
  link::VantleResponse response = localSearch();
  std::vector<std::string> missed;
  for (size_t i = 0; i < computers.size(); ++i) {
    link::VantleResponse answer = remote[i].get();
    if (answer.error || !answer.results) {
      missed.push_back(computers[i].name);
      continue;
    }
    if (!response.results) continue;
    for (link::VantleSearchResult& hit : *answer.results)
      response.results->push_back(std::move(hit));
  }
  if (response.error || !response.results) return response;
  // Merged by score; the count asked for holds for the whole list.
  std::stable_sort(response.results->begin(), response.results->end(),
                   [](const auto& a, const auto& b) { return a.score > b.score; });
  const size_t limit = searchResultLimit(request);
  if (response.results->size() > limit) response.results->resize(limit);
  int64_t rank = 0;
  for (link::VantleSearchResult& hit : *response.results) hit.rank = ++rank;
  if (!missed.empty()) {
    std::string names;
    for (const std::string& name : missed) names += (names.empty() ? "" : ", ") + name;
    response.status = response.status.value_or("") + " (not reached: " + names + ")";
  }
  return response;
}

}  // namespace vantle::app
