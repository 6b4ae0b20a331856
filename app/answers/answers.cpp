// The app's answers: the dispatch from command to family, and what the families share.
#include "app/answers/answers.hpp"

#include <ctime>

#include "app/answers/agent_gate.hpp"
#include "app/preferences/preferences_file.hpp"
#include "link/json_fields.hpp"
#include "platform/paths.hpp"

namespace vantle::app {

// Sets the error and nothing else. The other functions here tell a refusal from an answer by
// whether error is set.
link::VantleResponse failure(std::string text) {
  link::VantleResponse response;
  response.error = std::move(text);
  return response;
}

// Makes an absolute path of what the requester typed: "notes.txt" from the folder /srv/docs
// becomes /srv/docs/notes.txt. It gives nothing for an empty path, or for a relative one when the
// working directory is unknown.
std::optional<std::string> requestPath(const std::string& path, const Requester& requester) {
  std::string expanded = platform::expandTilde(path);
  // Has to come before front(), which needs at least one character.
  if (expanded.empty()) return std::nullopt;
  if (expanded.front() != '/') {
    if (!requester.workingDirectory) return std::nullopt;
    expanded = *requester.workingDirectory + "/" + expanded;
  }
  return platform::standardizePath(expanded);
}

// Gives positions in the store's list of scopes, or an error text at the first unknown name. The
// order of the names is kept, and a name given twice appears twice.
std::variant<std::vector<size_t>, std::string> namedScopes(
    const IndexStore& store, const std::optional<std::vector<std::string>>& names) {
  std::vector<size_t> scopes;
  // No names and an empty list of names give the same result, an empty vector; the caller decides
  // what that means.
  if (!names) return scopes;
  for (const std::string& name : *names) {
    auto scope = store.scopeNamed(name);
    if (!scope) {
      std::string known;
      for (const ScopeDefinition& definition : store.scopes()) {
        // The message lists the scopes that can be named as folders or drives are; the one for
        // everything is left out.
        if (definition.kind == ScopeKind::everything) continue;
        known += (known.empty() ? "" : ", ") + definition.rawValue;
      }
      return "Unknown scope \"" + name + "\". This app indexes: " + known;
    }
    scopes.push_back(*scope);
  }
  return scopes;
}

// Puts a comma between groups of three digits, whatever the locale: 1234567 becomes "1,234,567".
std::string groupedNumber(int64_t value) {
  // The sign is taken off first so that it does not count as a digit; otherwise -123 would come
  // out as "-,123".
  std::string digits = std::to_string(value < 0 ? -value : value);
  std::string out;
  for (size_t i = 0; i < digits.size(); ++i) {
    // A comma goes in where the digits still to come are a multiple of three. For 1234567 that is
    // before the 2, with six left, and before the 5, with three. The test on i keeps 123456 from
    // starting with one.
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return value < 0 ? "-" + out : out;
}

std::string entriesText(int64_t count) {
  return groupedNumber(count) + (count == 1 ? " entry" : " entries");
}

// The fraction of a second is dropped. The format is strftime's, and the result has to fit in 64
// characters with the closing zero.
std::string localTimeText(double seconds, const char* format) {
  time_t whole = static_cast<time_t>(seconds);
  tm parts{};
  localtime_r(&whole, &parts);
  char text[64];
  // strftime returns 0 when the text does not fit and leaves the buffer undefined, so it must not
  // be read then.
  if (std::strftime(text, sizeof text, format, &parts) == 0) return "";
  return text;
}

// Hands a request to the function for its command. The check on agents comes before the switch, so
// a refused change reaches none of them.
link::VantleResponse answerRequest(AppContext& app, const link::VantleRequest& request,
                                   const Requester& requester) {
  using link::VantleCommand;
  // The switches are read again for every change an agent asks for, so that a stop takes effect
  // at once; a preferences file that cannot be read leaves both off.
  if (fromAgent(request) && agentNeed(request) != AgentNeed::reading) {
    auto refusal =
        agentRefusal(request, readPreferencesOrDefaults(app.preferencesFile), app.preferencesFile);
    if (refusal) return failure(*refusal);
  }
  switch (request.command) {
    case VantleCommand::search:
      return answerSearch(app, request, requester);
    case VantleCommand::status:
      return answerStatus(app);
    case VantleCommand::recents:
      return answerRecents(app, request);
    case VantleCommand::reindex:
      return answerReindex(app, request);
    case VantleCommand::cancelIndex:
      return answerCancelIndex(app, request);
    case VantleCommand::indexAdd:
    case VantleCommand::indexRemove:
    case VantleCommand::indexHas:
      return answerIndexPaths(app, request, requester);
    case VantleCommand::explain:
      return answerExplain(app, request, requester);
    case VantleCommand::why:
      return answerWhy(app, request, requester);
    case VantleCommand::changes:
      return answerChanges(app, request, requester);
    case VantleCommand::settings: {
      link::VantleResponse response = answerSettings(app.preferencesFile, request);
      // The app is told only after a set that succeeded; a failed set or a mere reading of the
      // settings changes nothing to act on.
      if (!response.error && request.action.value_or("") == "set") app.settingsChanged();
      return response;
    }
    case VantleCommand::shortcuts:
      return answerShortcuts(app.preferencesFile, request);
    case VantleCommand::filters:
      return answerFilters(app.preferencesFile, request);
    case VantleCommand::scripts:
      return answerScripts(app.scriptsFolder, request);
    case VantleCommand::open:
      return answerOpen(app, request, requester);
    case VantleCommand::everything:
      return answerEverything(app, request);
    case VantleCommand::scopes:
      return answerScopes(app, request);
    case VantleCommand::volumes:
      return answerVolumes(app, request);
    case VantleCommand::macs:
      return answerMacs(app, request);
    case VantleCommand::cloud:
      return answerCloud(app, request, requester);
    case VantleCommand::ignore:
      return answerIgnore(app, request, requester);
    // Commands that exist in the protocol but have no case above end here. A command the protocol
    // does not know never gets this far, as answerRequestBytes reports it.
    default:
      return failure("vantle-app does not handle \"" +
                     std::string(link::commandName(request.command)) + "\" requests yet");
  }
}

// From raw bytes to encoded answer. Empty, unreadable and unknown requests each get an encoded
// error, so the other side always has a response to read.
std::string answerRequestBytes(AppContext& app, const std::optional<std::string>& bytes,
                               const Requester& requester) {
  link::VantleResponse response;
  if (!bytes) {
    response = failure("The request was empty");
  } else if (auto request = link::decodeRequest(*bytes)) {
    response = answerRequest(app, *request, requester);
  } else {
    // Tell an unknown command apart from a request that is not one at all.
    auto document = nlohmann::json::parse(*bytes, nullptr, false);
    // The parse above does not throw; bad JSON gives a value that is no object, so is_object has
    // to come first. A known command in a request that still cannot be decoded falls to the
    // general message, since its name is not the problem.
    if (document.is_object() && document.contains("command") && document["command"].is_string() &&
        !link::commandNamed(document["command"].get<std::string>())) {
      response = failure("Unknown command \"" + document["command"].get<std::string>() + "\"");
    } else {
      response = failure("The request is not a Vantle request this app can read");
    }
  }
  return link::encodeResponse(response);
}

}  // namespace vantle::app
