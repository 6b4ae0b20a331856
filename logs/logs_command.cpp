// `vantle logs persist`: runs `sudo vantle-log config ...` on the terminal the command was started
// from, so sudo asks for the password there and the log tool's own output (the current mode, for
// status) goes straight to the person.
#include "logs/logs_command.hpp"

#include <CLI/CLI.hpp>

#include "link/output.hpp"
#include "logs/log_settings.hpp"
#include "logs/log_tool.hpp"
#include "logs/spawn.hpp"

namespace vantle::logs {
namespace {

class PersistCommand : public commands::Command {
 public:
  std::string action;

  void run() override {
    // The parser has let through only the three words.
    const LogAction parsed = parseLogAction(action).value_or(LogAction::status);
    int status = 0;
    try {
      const LogPrograms programs = logPrograms();
      std::vector<std::string> argv{programs.sudo, programs.logTool};
      for (std::string& argument : logConfigArguments(parsed)) argv.push_back(std::move(argument));
      status = spawnAndWait(argv);
    } catch (const SpawnError& error) {
      link::printErrorLine(kChangeFailedPrefix + error.description());
      throw link::BareFailure{1};
    }
    if (status != 0) {
      link::printErrorLine(kChangeFailedPrefix + exitedText("sudo", status));
      throw link::BareFailure{status};
    }
    const std::string text = successText(parsed);
    if (!text.empty()) link::printLine(text);
  }
};

}  // namespace

void registerLogs(commands::CommandTree& tree) {
  CLI::App& group = tree.addGroup(tree.root(), {"logs"});
  auto command = std::make_shared<PersistCommand>();
  CLI::App& persist = tree.addLeaf(
      group,
      {"persist", "Keep Vantle's debug logs on disk so `log show` can read them later",
       "macOS keeps debug and info messages only in memory, so they are gone before anyone "
       "looks. Changing this needs an administrator password."},
      command);
  persist.add_option("action", command->action, "on, off or status")
      ->required()
      ->check(CLI::IsMember({"on", "off", "status"}));
}

}  // namespace vantle::logs
