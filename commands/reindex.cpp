// `vantle reindex`: start, cancel or follow a walk of the app's scopes or of the Everything index.
//
// The app does the walking. The command decides what to ask for and, with --wait, follows the
// walk through the app's status (reindex_wait.cpp). Before a followed walk it notes when each
// scope and volume last finished one, so that a walk too short for any poll to catch is still
// recognised by its newer finish time.
#include "commands/reindex.hpp"

#include <CLI/CLI.hpp>

#include "commands/reindex_wait.hpp"
#include "link/errors.hpp"
#include "link/output.hpp"
#include "link/send.hpp"

namespace vantle::commands {
namespace {

// Starting a walk can mean first saving or unloading large indexes.
constexpr double kReindexTimeout = 300;
constexpr double kEverythingReindexTimeout = 10;

// Whether a --scope value names a drive rather than a scope: a path under /Volumes, the prefix
// the app's protocol uses, or in the folders where Linux mounts drives (/media/<user>/...,
// /run/media/<user>/..., /mnt and below).
bool isVolumePath(std::string_view value) {
  auto startsWith = [&](std::string_view prefix) {
    return value.substr(0, prefix.size()) == prefix;
  };
  return startsWith("/Volumes") || startsWith("/media/") || startsWith("/run/media/") ||
         value == "/mnt" || startsWith("/mnt/");
}

// The baseline is a courtesy to the wait: without it the wait still works, only less surely
// for very short walks, so nothing that goes wrong here stops the reindex.
void recordReindexBaseline(IndexingWatch& watch) {
  try {
    if (auto status = pollIndexStatus()) watch.recordBaseline(*status);
  } catch (const link::TransportError&) {
  }
}

void reindexScopes(const ReindexOptions& options, const PollPacing& pacing) {
  std::vector<std::string> names;
  std::vector<std::string> volumes;
  for (const auto& value : options.scope) {
    (isVolumePath(value) ? volumes : names).push_back(value);
  }
  IndexingWatch watch = IndexingWatch::of(names, volumes);
  if (options.wait && !options.cancel) recordReindexBaseline(watch);
  watch.startTime = pacing.now();

  link::VantleRequest request;
  request.command =
      options.cancel ? link::VantleCommand::cancelIndex : link::VantleCommand::reindex;
  request.rebuild = options.rebuild;
  if (!options.scope.empty()) request.scopes = names;
  if (!volumes.empty()) request.paths = volumes;
  link::VantleResponse response = link::readDirectReply(link::sendDirect(request, kReindexTimeout));
  if (!options.wait) {
    link::printLine(response.status.value_or("indexing started"));
    return;
  }
  waitForIndexing(std::move(watch), pacing);
}

void reindexEverything(const ReindexOptions& options, const PollPacing& pacing) {
  link::VantleRequest request;
  request.command = link::VantleCommand::reindex;
  request.everything = true;
  // An answer this command cannot read says as little as no answer at all.
  link::VantleResponse response = link::readDirectReply(
      link::sendDirect(request, kEverythingReindexTimeout), "no response from Vantle app");
  if (!options.wait) {
    link::printLine(response.status.value_or("indexing everything"));
    return;
  }
  waitForEverything(pacing);
}

class Reindex : public Command {
 public:
  ReindexOptions options;

  void run() override { reindex(options); }
};

}  // namespace

void reindex(const ReindexOptions& options, const PollPacing& pacing) {
  if (options.everything) {
    reindexEverything(options, pacing);
  } else {
    reindexScopes(options, pacing);
  }
}

void registerReindex(CommandTree& tree) {
  auto command = std::make_shared<Reindex>();
  ReindexOptions& c = command->options;
  CLI::App& app = tree.addLeaf(
      tree.root(),
      {"reindex", "Trigger reindexing of the filesystem",
       "Walks the enabled scopes again from scratch. Search keeps using the current index "
       "meanwhile, and each scope's saved index is replaced as its walk finishes.\n\nWith "
       "--rebuild, the same walk runs with search paused until it finishes.\n\nWith --cancel, "
       "stops any ongoing indexing. Combine with --scope to cancel specific scopes or volumes "
       "only."},
      command);
  app.add_flag("-r,--rebuild", c.rebuild, "Pause search until the walk finishes");
  app.add_flag("-c,--cancel", c.cancel, "Cancel ongoing indexing instead of starting a new one");
  app.add_flag("-w,--wait", c.wait, "Wait for indexing to finish");
  app.add_option("-s,--scope", c.scope,
                 "Scopes to reindex (home, library, applications, system, root) or volume paths "
                 "(/Volumes/...). Omit for all.");
  app.add_flag("-e,--everything", c.everything,
               "Walk the Everything index again from scratch. It normally keeps itself current "
               "from file system events");
}

}  // namespace vantle::commands
