// A search run on another computer: `search --mac NAME` sent to that computer's file server over
// its pinned HTTPS, with the secret that pairing gave, and its results named NAME:/path.
#include "app/answers/answers.hpp"
#include "app/drives/other_macs.hpp"
#include "app/fileserver/pairing_link.hpp"
#include "app/fileserver/peer_client.hpp"
#include "app/preferences/preferences_file.hpp"
#include "platform/mount_table.hpp"

namespace vantle::app {
namespace {

using nlohmann::json;

// How long another computer has to answer a search.
constexpr double kRemoteSearchSeconds = 10;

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

}  // namespace

link::VantleResponse answerRemoteSearch(AppContext& app, const link::VantleRequest& request) {
  const std::string& name = *request.mac;
  auto computer = findComputer(readPreferencesOrDefaults(app.preferencesFile), name);
  if (!computer) {
    return failure("No other computer named \"" + name + "\" has been added (vantle mac list)");
  }
  auto secret = fileserver::keptSecret(app.peerSecretsFolder, computer->name);
  if (!secret || !computer->fingerprint) {
    return failure(computer->name +
                   " is not paired with this computer: remove it and add it again with a pairing "
                   "link from its File server settings");
  }
  fileserver::PeerClient client(
      {computer->address, computer->port.value_or(fileserver::kDefaultPort),
       *computer->fingerprint},
      *secret, kRemoteSearchSeconds);
  fileserver::PeerReply reply = client.postJson("/search", searchBody(app, request));
  if (reply.status == 0) return failure(reply.failure);
  json body = reply.json();
  if (reply.status == 401) {
    return failure(computer->name +
                   " does not know this computer any more: remove it and pair again");
  }
  if (reply.status != 200) {
    std::string why = text(body, "error");
    return failure(computer->name + ": " +
                   (why.empty() ? "status " + std::to_string(reply.status) : why));
  }

  link::VantleResponse response;
  response.results.emplace();
  int64_t rank = 0;
  auto results = body.find("results");
  if (results != body.end() && results->is_array()) {
    for (const json& result : *results) {
      if (!result.is_object() || !result.contains("path") || !result["path"].is_string()) continue;
      link::VantleSearchResult hit;
      hit.path = computer->name + ":" + result["path"].get<std::string>();
      hit.isDir = flag(result, "isDir");
      hit.score = number(result, "score");
      hit.quality = number(result, "quality");
      hit.rank = ++rank;
      response.results->push_back(std::move(hit));
    }
  }
  response.status = "On " + computer->name + ": " + text(body, "status");
  return response;
}

}  // namespace vantle::app
