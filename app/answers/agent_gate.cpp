// The agent gate: which requests are reading, and the refusals of the rest.
#include "app/answers/agent_gate.hpp"

#include <initializer_list>
#include <string_view>

#include "app/preferences/settings_schema.hpp"

namespace vantle::app {
namespace {

using link::VantleCommand;

// The comparison is exact, including case. A word not in the list gives false, which the callers
// turn into a need for permission, so a misspelt or new action is never taken for reading.
bool isOneOf(std::string_view action, std::initializer_list<std::string_view> reading) {
  for (std::string_view word : reading) {
    if (action == word) return true;
  }
  return false;
}

// Only a JSON true switches on. A missing key, the text "true", the number 1 or preferences that
// are not an object all count as off.
bool switchOn(const nlohmann::json& preferences, const char* key) {
  auto member = preferences.find(key);
  return member != preferences.end() && member->is_boolean() && member->get<bool>();
}

}  // namespace

// Sorts by command first and then, where a family mixes reading and changing, by action. Only
// listed actions count as reading: volumes with "list" or no action is reading, with any other
// action it is a change.
AgentNeed agentNeed(const link::VantleRequest& request) {
  // The default action of each family is the one its answer takes when the request has none.
  auto action = [&](std::string_view fallback) {
    // The view points into the request or at a literal and copies nothing, so it must not outlive
    // the request.
    return std::string_view(request.action ? *request.action : fallback);
  };
  auto readingWhen = [](bool reading) { return reading ? AgentNeed::reading : AgentNeed::changes; };
  switch (request.command) {
    // These commands are reading whatever action they carry, so the action is not looked at.
    case VantleCommand::search:
    case VantleCommand::status:
    case VantleCommand::recents:
    case VantleCommand::indexHas:
    case VantleCommand::explain:
    case VantleCommand::why:
      return AgentNeed::reading;
    case VantleCommand::changes:
      return readingWhen(isOneOf(action("list"), {"list", "hidden"}));
    case VantleCommand::settings: {
      std::string_view word = action("");
      if (word == "set") {
        // A program setting names what the app starts when the user opens a file with it.
        const SettingSpec* spec = findSetting(request.key.value_or(""));
        // A key that the schema does not know still needs the permission for changes, just not the
        // one for scripts.
        return spec != nullptr && spec->type == SettingType::app ? AgentNeed::scripts
                                                                 : AgentNeed::changes;
      }
      return readingWhen(isOneOf(word, {"schema", "ui", "get"}));
    }
    case VantleCommand::shortcuts:
      return readingWhen(isOneOf(action(""), {"list"}));
    case VantleCommand::filters:
      return readingWhen(isOneOf(action(""), {"list"}));
    case VantleCommand::scripts: {
      std::string_view word = action("");
      // Must come before the reading test, which would otherwise rate writing a script as an
      // ordinary change and skip the second switch.
      if (word == "write") return AgentNeed::scripts;
      return readingWhen(isOneOf(word, {"list", "show"}));
    }
    case VantleCommand::volumes:
      return readingWhen(isOneOf(action("list"), {"list"}));
    case VantleCommand::macs:
      return readingWhen(isOneOf(action("list"), {"list", "discover"}));
    case VantleCommand::cloud:
      return readingWhen(isOneOf(action("list"), {"list"}));
    case VantleCommand::scopes:
      return readingWhen(isOneOf(action("list"), {"list"}));
    case VantleCommand::ignore:
      return readingWhen(isOneOf(action("show"), {"show"}));
    case VantleCommand::everything:
      return readingWhen(isOneOf(action("status"), {"status"}));
    // A command added later lands here and stays closed to agents until it gets a case of its own.
    default:
      // reindex, cancelIndex, index add and remove, open, and whatever comes next.
      return AgentNeed::changes;
  }
}

// A request without an origin compares unequal, so it does not count as an agent's.
bool fromAgent(const link::VantleRequest& request) { return request.origin == "mcp"; }

// None means the request may go on; otherwise the text tells the agent what the user has to do.
// Reading passes with both switches off, a change needs "mcpEnabled", and scripts need both. With
// "mcpEnabled" true and "mcpAllowScripts" absent, a settings change passes but a script write gets
// the second message.
std::optional<std::string> agentRefusal(const link::VantleRequest& request,
                                        const nlohmann::json& preferences,
                                        const std::string& preferencesFile) {
  if (!fromAgent(request)) return std::nullopt;
  AgentNeed need = agentNeed(request);
  if (need == AgentNeed::reading) return std::nullopt;
  // Tested before the scripts switch, so "mcpAllowScripts" alone opens nothing.
  if (!switchOn(preferences, "mcpEnabled")) {
    return "Vantle is not accepting changes from agents: the user allows them by opening "
           "vantle://mcp/start (xdg-open vantle://mcp/start), which asks them first.";
  }
  if (need == AgentNeed::scripts && !switchOn(preferences, "mcpAllowScripts")) {
    return "Vantle is not accepting scripts from agents, and a script or an Open With program "
           "runs as the user: only the user can allow them, by setting \"mcpAllowScripts\" to "
           "true in " +
           preferencesFile + ".";
  }
  return std::nullopt;
}

}  // namespace vantle::app
