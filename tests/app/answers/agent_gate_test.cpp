// The agent gate: which requests read and which change, and the refusals by the two switches.
#include "app/answers/agent_gate.hpp"

#include <gtest/gtest.h>

namespace vantle::app {
namespace agent_gate_test {
namespace {

using link::VantleCommand;
using nlohmann::json;

// Builds requests as an agent would send them and checks two answers about them: agentNeed, which
// sorts a request into reading, changes or scripts, and agentRefusal, which weighs a request
// against the preferences and gives a refusal text or nothing. request() fills in the command, the
// optional action and key, and the origin "mcp", which makes the request count as an agent's. The
// second test clears or swaps that origin to get callers who are not agents. Both tests walk a
// table and trace each row, so a failure names the request behind it.
link::VantleRequest request(VantleCommand command, std::optional<std::string> action = {},
                            std::optional<std::string> key = {}) {
  link::VantleRequest made;
  made.command = command;
  made.action = std::move(action);
  made.key = std::move(key);
  // Without this origin agentRefusal lets a request through, as the fromTerminal and fromOther
  // rows show, so the rows expecting a refusal would fail.
  made.origin = "mcp";
  return made;
}

// The need hangs on the command, then the action, and for "settings set" on the key as well. An
// action that is not known as reading counts as a change, so a misspelt one can never pass as
// harmless reading.
TEST(AgentGate, TellsReadingFromChangesAndScripts) {
  struct Case {
    link::VantleRequest request;
    AgentNeed need;
  };
  using enum AgentNeed;
  // For "settings set" the key decides: copyPathsWithTilde and even the unknown no-such-key are
  // changes, while terminalApp, editorApp and shelfApp need the same permission as writing a
  // script. In the scripts family "write" alone needs scripts; "key" and "delete" are plain
  // changes. A new command or action wants a row here, with and without its action where both are
  // possible.
  for (const Case& c : std::vector<Case>{
           {request(VantleCommand::search), reading},
           {request(VantleCommand::status), reading},
           {request(VantleCommand::recents), reading},
           {request(VantleCommand::indexHas), reading},
           {request(VantleCommand::explain, "diagnose"), reading},
           {request(VantleCommand::why), reading},
           {request(VantleCommand::indexAdd), changes},
           {request(VantleCommand::indexRemove), changes},
           {request(VantleCommand::reindex), changes},
           {request(VantleCommand::cancelIndex), changes},
           {request(VantleCommand::open), changes},
           {request(VantleCommand::open, "reveal"), changes},
           {request(VantleCommand::index), changes},
           // A family without an action reads only where its answer's default is reading.
           {request(VantleCommand::changes), reading},
           {request(VantleCommand::changes, "hidden"), reading},
           {request(VantleCommand::changes, "hide"), changes},
           {request(VantleCommand::changes, "unhide"), changes},
           {request(VantleCommand::settings, "schema"), reading},
           {request(VantleCommand::settings, "ui"), reading},
           {request(VantleCommand::settings, "get", "terminalApp"), reading},
           {request(VantleCommand::settings, "set", "copyPathsWithTilde"), changes},
           {request(VantleCommand::settings, "set", "no-such-key"), changes},
           {request(VantleCommand::settings, "set", "terminalApp"), scripts},
           {request(VantleCommand::settings, "set", "editorApp"), scripts},
           {request(VantleCommand::settings, "set", "shelfApp"), scripts},
           {request(VantleCommand::settings), changes},
           {request(VantleCommand::shortcuts, "list"), reading},
           {request(VantleCommand::shortcuts, "set"), changes},
           {request(VantleCommand::shortcuts, "reset"), changes},
           {request(VantleCommand::filters, "list"), reading},
           {request(VantleCommand::filters, "write"), changes},
           {request(VantleCommand::filters, "delete"), changes},
           {request(VantleCommand::scripts, "list"), reading},
           {request(VantleCommand::scripts, "show"), reading},
           {request(VantleCommand::scripts, "write"), scripts},
           {request(VantleCommand::scripts, "key"), changes},
           {request(VantleCommand::scripts, "delete"), changes},
           {request(VantleCommand::volumes), reading},
           {request(VantleCommand::volumes, "interval"), changes},
           {request(VantleCommand::macs), reading},
           {request(VantleCommand::macs, "discover"), reading},
           {request(VantleCommand::macs, "add"), changes},
           {request(VantleCommand::cloud), reading},
           {request(VantleCommand::cloud, "refresh"), changes},
           {request(VantleCommand::scopes), reading},
           {request(VantleCommand::scopes, "disable"), changes},
           {request(VantleCommand::ignore), reading},
           {request(VantleCommand::ignore, "include"), changes},
           {request(VantleCommand::everything), reading},
           {request(VantleCommand::everything, "delete"), changes},
           // Case matters: the answers compare actions exactly, so must the gate.
           {request(VantleCommand::scopes, "List"), changes},
       }) {
    // A missing action is shown as (none), so a failing row for a bare command can be told from
    // one with an action.
    SCOPED_TRACE(std::string(link::commandName(c.request.command)) + " " +
                 c.request.action.value_or("(none)") + " " + c.request.key.value_or(""));
    EXPECT_EQ(agentNeed(c.request), c.need);
  }
}

// A change needs mcpEnabled, and a script needs mcpEnabled and mcpAllowScripts together. The order
// of the two checks shows in the text: "scripts write" with mcpAllowScripts alone still gets the
// changes refusal, and gets the scripts refusal once mcpEnabled is on.
TEST(AgentGate, RefusesByTheSwitchesOnlyWhatAnAgentAsks) {
  // This path is only quoted in the scripts refusal. The preferences themselves are handed over as
  // JSON, so the test needs no such file on disk.
  const std::string file = "/home/u/.config/com.quietforge.Vantle/preferences.json";
  // Compared word for word, so a new wording in the gate has to be made here too.
  const std::string changesRefused =
      "Vantle is not accepting changes from agents: the user allows them by opening "
      "vantle://mcp/start (xdg-open vantle://mcp/start), which asks them first.";
  const std::string scriptsRefused =
      "Vantle is not accepting scripts from agents, and a script or an Open With program runs as "
      "the user: only the user can allow them, by setting \"mcpAllowScripts\" to true in " +
      file + ".";
  // With neither key present both switches count as off.
  const json closed = json::object();
  const json changesOnly = {{"mcpEnabled", true}};
  const json both = {{"mcpEnabled", true}, {"mcpAllowScripts", true}};
  struct Case {
    link::VantleRequest request;
    json preferences;
    // No value means the request may go on; otherwise the exact text the agent gets.
    std::optional<std::string> refusal;
  };
  // A script write is the request with the strictest need, so letting it through with both
  // switches off shows that a missing origin skips the gate altogether.
  link::VantleRequest fromTerminal = request(VantleCommand::scripts, "write");
  fromTerminal.origin.reset();
  // An origin that is set but is not "mcp" passes as well, so the gate has to compare the value
  // and not merely ask whether there is one.
  link::VantleRequest fromOther = request(VantleCommand::reindex);
  fromOther.origin = "alfred";
  // The switch must be the JSON boolean true: the string "true" and the number 1 are both refused,
  // though a looser reading would take them for on.
  for (const Case& c : std::vector<Case>{
           {request(VantleCommand::search), closed, std::nullopt},
           {request(VantleCommand::reindex), closed, changesRefused},
           {request(VantleCommand::reindex), {{"mcpEnabled", "true"}}, changesRefused},
           {request(VantleCommand::reindex), {{"mcpEnabled", 1}}, changesRefused},
           {request(VantleCommand::reindex), changesOnly, std::nullopt},
           {request(VantleCommand::scripts, "write"), closed, changesRefused},
           {request(VantleCommand::scripts, "write"), {{"mcpAllowScripts", true}}, changesRefused},
           {request(VantleCommand::scripts, "write"), changesOnly, scriptsRefused},
           {request(VantleCommand::settings, "set", "terminalApp"), changesOnly, scriptsRefused},
           {request(VantleCommand::scripts, "write"), both, std::nullopt},
           {request(VantleCommand::settings, "set", "terminalApp"), both, std::nullopt},
           // The user's own commands and other callers are not agents.
           {fromTerminal, closed, std::nullopt},
           {fromOther, closed, std::nullopt},
       }) {
    // The dumped JSON keeps the type visible, so the rows with "true" in quotes, 1 and true can be
    // told apart.
    SCOPED_TRACE(std::string(link::commandName(c.request.command)) + " " + c.preferences.dump());
    EXPECT_EQ(agentRefusal(c.request, c.preferences, file), c.refusal);
  }
}

}  // namespace
}  // namespace agent_gate_test
}  // namespace vantle::app
