// `vantle volume`: external and network volumes known to the app.
//
// The tool checks that an action has the operands it needs, and the form of three of them; what
// the action does, and whether the volume exists, is the app's to decide. Note the crossing in the
// request: the volume goes in `value`, the third word in `key`.
#include "commands/volume.hpp"

#include <CLI/CLI.hpp>

#include "commands/action_argument.hpp"
#include "commands/management_command.hpp"
#include "commands/options.hpp"
#include "link/errors.hpp"

namespace vantle::commands {
namespace {

constexpr const char* kVolumeDiscussion = R"text(vantle volume list
vantle volume enable|disable <volume>
vantle volume follow|unfollow <volume>        live updates on or off; the reindex interval still applies
vantle volume skip-reindex <volume>           keep its index until the next scheduled reindex
vantle volume interval <volume> <seconds>     3600 (1 hour) to 2419200 (4 weeks)
vantle volume icon <volume> <symbol>          the SF Symbol its paths start with in results; none for its kind's
vantle volume index-hidden|skip-hidden <volume>
                                             hidden files on a network share, like names that start with a dot (skipped by default)
vantle volume watcher-scope <volume> this-mac|all-devices|everything
                                             which file changes on a network share appear in real time: this Mac's, all devices' (SMB),
                                             or every change including the server's, in up to 400 folders
vantle volume remove <volume>                 a disconnected volume's index
Reindex a volume now with: vantle reindex --scope /Volumes/<name>)text";

class VolumeCommand : public ManagementCommand {
 public:
  std::string action;
  std::optional<std::string> volume;
  std::optional<std::string> value;

 protected:
  link::VantleRequest request() const override {
    if (action != "list" && !volume) throw link::CLIError(action + " needs a volume");
    // The range the help text gives (one hour to four weeks) is the app's to enforce.
    if (action == "interval" && !(value && parseDecimalInteger(*value))) {
      throw link::CLIError("interval needs a number of seconds");
    }
    if (action == "icon" && !value) throw link::CLIError("icon needs an SF Symbol name, or none");
    if (action == "watcher-scope" &&
        !(value && (*value == "this-mac" || *value == "all-devices" || *value == "everything"))) {
      throw link::CLIError("watcher-scope needs this-mac, all-devices or everything");
    }
    link::VantleRequest request = actionRequest(link::VantleCommand::volumes, action);
    request.key = value;
    request.value = volume;
    return request;
  }
};

}  // namespace

void registerVolume(CommandTree& tree) {
  auto command = std::make_shared<VolumeCommand>();
  CLI::App& app = addManagementLeaf(
      tree, tree.root(),
      {"volume",
       "List external volumes, turn their indexing or live updates on or off, set how often "
       "they are reindexed and their icon.",
       kVolumeDiscussion},
      command);
  addActionArgument(app, command->action,
                    {"list", "enable", "disable", "follow", "unfollow", "skip-reindex", "interval",
                     "icon", "index-hidden", "skip-hidden", "watcher-scope", "remove"},
                    "list, enable, disable, follow, unfollow, skip-reindex, interval, icon, "
                    "index-hidden, skip-hidden, watcher-scope or remove");
  addOptionalText(app, "volume", command->volume, "The volume's name or path");
  addOptionalText(app, "value", command->value,
                  "For interval: seconds between reindexes. For icon: an SF Symbol name, or none. "
                  "For watcher-scope: this-mac, all-devices or everything");
}

}  // namespace vantle::commands
