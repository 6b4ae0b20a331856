// The searches that the user's other computers send to this one's file server: the fields of a
// search request that make sense on another computer, answered from this computer's index like
// any search, less what lies on a network share the asking computer has mounted itself (it finds
// those files in its own index, under its own paths).
#include "app/answers/answers.hpp"
#include "platform/mount_table.hpp"
#include "platform/paths.hpp"

namespace vantle::app {
namespace {

using nlohmann::json;

template <class Value>
std::optional<Value> field(const json& body, const char* name) {
  auto found = body.find(name);
  if (found == body.end()) return std::nullopt;
  if constexpr (std::is_same_v<Value, bool>) {
    if (!found->is_boolean()) return std::nullopt;
  } else if constexpr (std::is_integral_v<Value>) {
    if (!found->is_number_integer()) return std::nullopt;
  } else {
    if (!found->is_string()) return std::nullopt;
  }
  return found->get<Value>();
}

// The mount points of this computer's network shares whose sources the asking computer named.
std::vector<std::string> sharesMountedThere(const std::string& mountTable, const json& body) {
  std::vector<std::string> folders;
  auto sources = body.find("mountedShares");
  if (sources == body.end() || !sources->is_array()) return folders;
  for (const platform::Mount& mount : platform::readMountTable(mountTable)) {
    if (!platform::isNetworkFileSystem(mount.type)) continue;
    for (const json& source : *sources) {
      if (source.is_string() && source.get<std::string>() == mount.source) {
        folders.push_back(mount.mountPoint);
        break;
      }
    }
  }
  return folders;
}

}  // namespace

std::variant<json, std::string> answerPeerSearch(AppContext& app, const json& body) {
  link::VantleRequest request;
  request.command = link::VantleCommand::search;
  auto query = field<std::string>(body, "query");
  if (!query) return std::string("the search needs a query");
  request.query = *query;
  request.maxResults = field<int64_t>(body, "maxResults");
  request.mode = field<std::string>(body, "mode");
  request.quickFilter = field<std::string>(body, "quickFilter");
  request.folderFilter = field<std::string>(body, "folderFilter");
  request.dirsOnly = field<bool>(body, "dirsOnly");
  // This computer's own index only: a computer that searched the one asking along with every
  // search would otherwise ask it back, and round it would go.
  link::VantleResponse response = answerLocalSearch(app, request, Requester{});
  if (response.error) return *response.error;
  const std::vector<std::string> leftOut = sharesMountedThere(app.mountTable, body);
  json results = json::array();
  for (const link::VantleSearchResult& result : *response.results) {
    bool there = std::any_of(leftOut.begin(), leftOut.end(), [&](const std::string& folder) {
      return platform::isWithin(result.path, folder);
    });
    if (there) continue;
    results.push_back({{"path", result.path},
                       {"isDir", result.isDir},
                       {"score", result.score},
                       {"quality", result.quality}});
  }
  return json{{"results", results}, {"status", response.status.value_or("")}};
}

}  // namespace vantle::app
