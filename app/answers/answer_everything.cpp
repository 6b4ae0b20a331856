// Answers to the everything requests: status, on, off and delete.
#include "app/answers/answers.hpp"
#include "app/drives/everything_index.hpp"
#include "app/preferences/preferences_file.hpp"

namespace vantle::app {

// Reports on the Everything index, switches it on or off, or deletes it; app.everything must be
// set. Switching saves the preference before it tells the index, so a failed save leaves the
// running index as it was. Turning it on does not build anything here: that is left to the next
// Everything search.
link::VantleResponse answerEverything(AppContext& app, const link::VantleRequest& request) {
  EverythingIndex& everything = *app.everything;
  const std::string action = request.action.value_or("status");
  link::VantleResponse response;
  if (action == "status") {
    std::string state = everything.state();
    nlohmann::json payload = {{"enabled", everything.enabled()}, {"state", state}};
    std::string text = std::string("Everything: ") + (everything.enabled() ? "on" : "off");
    if (state == "ready" || state == "indexing") {
      // The count is given only while there is an index to count, whether finished or still being
      // built; in other states the payload has no such member.
      payload["count"] = everything.count();
      text.append(", ").append(state).append(", ").append(groupedNumber(everything.count()));
      text.append(" entries");
      if (auto walked = everything.walked()) {
        payload["walked"] = *walked;
        text.append(" (").append(groupedNumber(*walked)).append(" walked so far)");
      }
    } else if (state == "unloaded") {
      text.append(", not built: the next Everything search walks the local disks");
    }
    text.append("; no saved copy on disk (vantle-app keeps it in memory)");
    response.status = text;
    response.payload = payload.dump();
    return response;
  }
  if (action == "on" || action == "off") {
    bool on = action == "on";
    // The empty result means the edit itself has no objection, so an error here comes from
    // changePreferences.
    auto error = changePreferences(app.preferencesFile, [&](nlohmann::json& preferences) {
      preferences["everythingEnabled"] = on;
      return std::optional<std::string>();
    });
    if (error) return failure(*error);
    everything.setEnabled(on);
    response.status =
        on ? "Everything is on; the next Everything search builds it" : "Everything is off";
    // The state is read after the switch. An index that is already complete needs no building, so
    // the promise to build it is dropped.
    if (on && everything.state() == "ready") response.status = "Everything is on";
    return response;
  }
  if (action == "delete") {
    everything.remove();
    response.status =
        "Deleted the Everything index; the next Everything search walks the local "
        "disks again";
    return response;
  }
  return failure("Unknown everything action \"" + action + "\": use status, on, off or delete");
}

}  // namespace vantle::app
