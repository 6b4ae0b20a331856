// Answers to changes requests: the live changes pane's list, and what it hides.
#include <cstdio>
#include <ctime>
#include <nlohmann/json.hpp>

#include "app/answers/answers.hpp"
#include "link/json_fields.hpp"
#include "platform/clock.hpp"

namespace vantle::app {
namespace {

using nlohmann::json;

// Answers requests about the store's change log: it lists recent changes, hides paths, shows them
// again, or names the hidden ones. answerChanges picks the handler, and a request without an
// action gets the list. A handler that succeeds returns text for reading and the same facts as
// compact JSON. Hiding a path only marks it in the log; the list looks that mark up for each
// change as it is built, so a verbose request can still show what is hidden.
constexpr int64_t kDefaultChanges = 200;

link::VantleResponse withPayload(std::string status, const json& payload) {
  link::VantleResponse response;
  response.status = std::move(status);
  response.payload = link::json_fields::dumpCompact(payload);
  return response;
}

link::VantleResponse list(AppContext& app, const link::VantleRequest& request) {
  int64_t wanted = request.maxResults.value_or(kDefaultChanges);
  // This has to come before the cast to size_t below, where -1 would turn into the largest
  // possible count.
  if (wanted < 1) return failure("maxResults must be 1 or more");
  bool all = request.verbose.value_or(false);
  // The clock is read before the log, so that a change recorded between the two shows up in the
  // next answer rather than in neither.
  double now = platform::wallClockSeconds();
  ChangeLog& log = app.store.changes();
  // The count applies before hidden changes are dropped, so a plain list can be shorter than
  // asked: of 200 changes with 50 hidden, 150 are listed.
  std::vector<Change> changes = log.since(request.since.value_or(0), static_cast<size_t>(wanted));
  std::string text;
  json listed = json::array();
  for (const Change& change : changes) {
    bool hidden = log.isHidden(change.path);
    if (hidden && !all) continue;
    std::string path = change.path + (change.isDir ? "/" : "");
    if (!text.empty()) text += '\n';
    text.append(localTimeText(change.time, "%H:%M:%S"))
        .append("  ")
        .append(changeKindName(change.kind))
        .append("  ")
        .append(path)
        .append(hidden ? "  (hidden)" : "");
    json entry = {{"path", change.path},
                  {"kind", changeKindName(change.kind)},
                  {"isDir", change.isDir},
                  {"time", change.time}};
    // The member is present only in a verbose answer; in a plain one, a listed change is known not
    // to be hidden.
    if (all) entry["hidden"] = hidden;
    listed.push_back(std::move(entry));
  }
  return withPayload(text, json{{"now", now}, {"changes", std::move(listed)}});
}

link::VantleResponse hideOrUnhide(AppContext& app, const link::VantleRequest& request,
                                  const Requester& requester, bool hide) {
  if (!request.paths || request.paths->empty()) return failure("No paths were given");
  // Every path is resolved before the log is touched, so one that cannot be placed fails the whole
  // request with nothing hidden or shown again.
  std::vector<std::string> paths;
  for (const std::string& given : *request.paths) {
    auto path = requestPath(given, requester);
    if (!path) return failure("Cannot tell which file \"" + given + "\" means: give a full path");
    paths.push_back(*path);
  }
  ChangeLog& log = app.store.changes();
  std::string text;
  for (const std::string& path : paths) {
    if (hide) {
      log.hide(path);
      text += (text.empty() ? "" : "\n") + ("hidden: " + path);
    } else {
      // Unhiding a path that was not hidden is no failure: the count is 0 and the text says so.
      size_t removed = log.unhide(path);
      text += (text.empty() ? "" : "\n") +
              ((removed > 0 ? "shown again: " : "was not hidden: ") + path);
    }
  }
  // The payload carries the full hidden list as it stands after the change, not just the paths of
  // this request.
  return withPayload(text, json{{"hidden", log.hidden()}});
}

link::VantleResponse hidden(AppContext& app) {
  std::vector<std::string> paths = app.store.changes().hidden();
  std::string text;
  for (const std::string& path : paths) text += (text.empty() ? "" : "\n") + path;
  if (paths.empty()) text = "The live changes pane hides nothing";
  return withPayload(text, json{{"hidden", paths}});
}

}  // namespace

link::VantleResponse answerChanges(AppContext& app, const link::VantleRequest& request,
                                   const Requester& requester) {
  std::string action = request.action.value_or("list");
  if (action == "list") return list(app, request);
  if (action == "hide") return hideOrUnhide(app, request, requester, true);
  if (action == "unhide") return hideOrUnhide(app, request, requester, false);
  if (action == "hidden") return hidden(app);
  return failure("Unknown changes action \"" + action + "\": use list, hide, unhide or hidden");
}

}  // namespace vantle::app
