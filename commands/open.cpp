// `vantle open`: open files through the app, the way its toolbar does.
//
// The app does the opening, so what it opens counts as opened from it. The command prints nothing
// when the app agrees and reports every other outcome in its own "error: " line.
#include "commands/open.hpp"

#include <CLI/CLI.hpp>
#include <algorithm>

#include "link/send.hpp"
#include "platform/paths.hpp"

namespace vantle::commands {
namespace {

constexpr double kOpenTimeout = 10;
// A path NAME:/path is downloaded from that computer before it opens; the app keeps the time
// limit, which grows with the file's size (a minute and a second per 4 MiB of its 4 GiB at most).
constexpr double kDownloadTimeout = 60 * 20;

class Open : public Command {
 public:
  bool reveal = false;
  bool terminal = false;
  bool editor = false;
  bool shelve = false;
  std::vector<std::string> paths;

  void run() override {
    link::VantleRequest request;
    request.command = link::VantleCommand::open;
    request.action = action();
    // Only the tilde: the app resolves the rest the way its toolbar would.
    std::vector<std::string> expanded;
    for (const auto& path : paths) expanded.push_back(platform::expandTilde(path));
    const bool remote = std::any_of(expanded.begin(), expanded.end(), [](const std::string& path) {
      return !path.empty() && path.front() != '/' && path.find(":/") != std::string::npos;
    });
    request.paths = std::move(expanded);
    link::readDirectReply(link::sendDirect(request, remote ? kDownloadTimeout : kOpenTimeout));
  }

 private:
  const char* action() const {
    if (reveal) return "reveal";
    if (terminal) return "terminal";
    if (editor) return "editor";
    if (shelve) return "shelve";
    return "open";
  }
};

}  // namespace

void registerOpen(CommandTree& tree) {
  auto command = std::make_shared<Open>();
  Open& c = *command;
  CLI::App& app = tree.addLeaf(
      tree.root(),
      {"open", "Open files the way Vantle's toolbar does",
       "With no flag, each path opens in its default app. The terminal, editor and shelf are the "
       "ones set in Vantle Settings > Open With. The paths count as opened from Vantle, so they "
       "rank higher in search and show in recent files. A path NAME:/path, as a search with --mac "
       "names it, is downloaded from that paired computer into Vantle's cache first, and the copy "
       "is opened."},
      command);
  std::vector<CLI::Option*> ways{
      app.add_flag("--reveal", c.reveal, "Show them in Finder"),
      app.add_flag("--terminal", c.terminal,
                   "Open them in the terminal set in Vantle, a file's folder for a file"),
      app.add_flag("--editor", c.editor, "Open them in the editor set in Vantle"),
      app.add_flag("--shelve", c.shelve,
                   "Put them on the shelf set in Vantle, or in Vantle's stash"),
  };
  for (CLI::Option* way : ways) {
    for (CLI::Option* other : ways) {
      if (other != way) way->excludes(other);
    }
  }
  app.add_option("paths", c.paths, "Paths to open")->required();
}

}  // namespace vantle::commands
