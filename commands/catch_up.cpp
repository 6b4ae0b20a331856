// `vantle catch-up`: one run of the catch-up job, reporting to the journal log only.
#include "commands/catch_up.hpp"

#include <CLI/CLI.hpp>

#include "catchup/catch_up.hpp"
#include "platform/log_sink.hpp"

namespace vantle::commands {
namespace {

class CatchUp : public Command {
 public:
  bool now = false;

  void run() override {
    platform::JournalSink log("com.quietforge.Vantle", "CatchUp");
    catchup::catchUpRun(now, catchup::systemSources(log));
  }
};

}  // namespace

void registerCatchUp(CommandTree& tree) {
  auto command = std::make_shared<CatchUp>();
  CLI::App& leaf = tree.addLeaf(
      tree.root(),
      {"catch-up",
       "Gather the file events that happened while Vantle was closed and update the index", "",
       /*hidden=*/true},
      command);
  leaf.add_flag("--now", command->now,
                "Run now, without waiting for its time or for the Mac to be idle");
}

}  // namespace vantle::commands
