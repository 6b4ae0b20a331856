// The entry point: hand-over, parsing, running, and the one place where failures become texts and
// exit statuses.
//
//   0   success, also after help was shown
//   1   a command failed ("Error: " and the message, or nothing more after its own "error: " line)
//   64  the command line is wrong: "Error: " and the message, then the usage of the command
//   127 the hand-over to the shell could not start
#include "cli/entry.hpp"

#include <CLI/CLI.hpp>
#include <cstdio>
#include <string>
#include <vector>

#include "cli/command_tree_assembly.hpp"
#include "cli/completion.hpp"
#include "cli/default_routing.hpp"
#include "cli/end_of_options.hpp"
#include "cli/hand_over.hpp"
#include "cli/help.hpp"
#include "cli/manual_page.hpp"
#include "commands/search.hpp"
#include "link/errors.hpp"
#include "link/output.hpp"
#include "mcp/command_runner.hpp"
#include "platform/standard_streams.hpp"

namespace vantle::cli {
namespace {

// The command the parser reached last: the one a usage error or a help request concerns.
const CLI::App& deepestParsed(const CLI::App& root) {
  const CLI::App* app = &root;
  while (true) {
    auto parsed = app->get_subcommands();
    if (parsed.empty()) return *app;
    app = parsed.front();
  }
}

commands::CommandOutcome usageError(const std::string& message, const CLI::App& app) {
  return {kExitUsage, message, usageText(app)};
}

commands::CommandOutcome failure(std::string message) {
  return {kExitFailure, std::move(message), ""};
}

// `vantle help [command words]`: the help page of that command, as `--help` would show it. A
// "--help" among the words asks for the same page (`vantle help --help` is the tool's own).
commands::CommandOutcome showHelp(const CLI::App& root, const std::vector<std::string>& words) {
  const CLI::App* app = &root;
  for (size_t i = 1; i < words.size(); ++i) {
    if (words[i] == "--help" || words[i] == "-h") continue;
    const CLI::App* next = nullptr;
    for (const CLI::App* child : app->get_subcommands([](const CLI::App*) { return true; })) {
      if (child->get_name() == words[i]) next = child;
    }
    if (next == nullptr) return usageError("Unknown command '" + words[i] + "'", *app);
    app = next;
  }
  link::writeOut(helpText(*app));
  return {};
}

commands::CommandOutcome runCommand(commands::Command& command) {
  commands::CommandOutcome outcome;
  try {
    command.run();
  } catch (const link::CLIError& error) {
    outcome = failure(error.description());
  } catch (const link::TransportError& error) {
    outcome = failure(error.message());
  } catch (const link::BareFailure& bare) {
    outcome = {bare.exitStatus, "", ""};
  } catch (const std::exception& error) {
    // Nothing the commands throw on purpose, but a fault in one must end as a failure that says
    // what happened, not take the process (or the MCP server that runs it) down.
    outcome = failure(error.what());
  }
  return outcome;
}

commands::CommandOutcome parseAndRun(std::vector<std::string> words) {
  // The everyday `vantle WORD` runs its search without the parser: declaring the root's and the
  // search command's options alone costs a start of the tool some six page faults and a tenth of
  // its time (CLI11's records of them on fresh heap pages, its code and tables).
  if (std::optional<std::string> query = plainQuery(words)) {
    return runCommand(*commands::plainSearch(std::move(*query)));
  }

  commands::CommandTree tree;
  tree.root().formatter(makeHelpFormatter());
  assembleCommandTree(tree);

  const std::string first = words.empty() ? "" : words[0];
  if (tree.hasFamily(first)) {
    tree.buildFamily(first);
  } else if (first == kCompletionArgument || first == kManualPageArgument || first == "help" ||
             first == "-h" || first == "--help") {
    tree.buildAllFamilies();
  } else {
    tree.buildFamily(*tree.defaultChild(tree.root()));
  }

  if (first == kCompletionArgument) {
    auto script = words.size() == 2 ? completionScript(tree, words[1]) : std::nullopt;
    if (!script) {
      return usageError(std::string(kCompletionArgument) + " takes one of bash, zsh or fish",
                        tree.root());
    }
    link::writeOut(*script);
    return {};
  }
  if (first == kManualPageArgument) {
    if (words.size() != 1) {
      return usageError(std::string(kManualPageArgument) + " takes no arguments", tree.root());
    }
    link::writeOut(manualPage(tree));
    return {};
  }
  if (first == "help") return showHelp(tree.root(), words);

  refuseEndOfOptionsAsValue(tree.root());
  words = routeDefaultSubcommands(tree, std::move(words));
  try {
    tree.root().parse(std::vector<std::string>(words.rbegin(), words.rend()));
  } catch (const CLI::CallForHelp&) {
    link::writeOut(helpText(deepestParsed(tree.root())));
    return {};
  } catch (const CLI::CallForAllHelp&) {
    link::writeOut(helpText(deepestParsed(tree.root())));
    return {};
  } catch (const CLI::RequiredError& error) {
    // A word the command does not know says more about what went wrong than a missing argument:
    // `vantle --unknown` should name --unknown, not the query it did not get.
    // The "--" that ended the options is not one of them: `vantle --` lacks its query.
    const CLI::App& app = deepestParsed(tree.root());
    auto unexpected = app.remaining();
    std::erase(unexpected, "--");
    if (!unexpected.empty())
      return usageError(CLI::ExtrasError(app.get_name(), unexpected).what(), app);
    return usageError(error.what(), app);
  } catch (const CLI::ParseError& error) {
    return usageError(error.what(), deepestParsed(tree.root()));
  }

  commands::Command* command = tree.selected();
  if (command == nullptr) {
    // A group without a default subcommand, named alone: show what it offers.
    link::writeOut(helpText(deepestParsed(tree.root())));
    return {};
  }
  return runCommand(*command);
}

}  // namespace

commands::CommandOutcome runCommandLine(std::vector<std::string> words) {
  link::startOutput();
  commands::CommandOutcome outcome = parseAndRun(std::move(words));
  // Output that never reached its reader is a failure, however the command itself ended: a
  // full disk or a closed descriptor must not pass for a success.
  if (auto unwritten = link::flushOut(); unwritten && outcome.exitCode == kExitSuccess) {
    return failure("write error: " + *unwritten);
  }
  return outcome;
}

int runVantle(int argc, char** argv) {
  platform::openStandardDescriptors();
  if (handOverToShell(argc, argv)) return kExitHandOverFailed;
  mcp::setCommandLineRunner(runCommandLine);

  commands::CommandOutcome outcome = runCommandLine({argv + 1, argv + argc});
  if (outcome.exitCode == kExitUsage) {
    link::writeErr("Error: " + outcome.message + "\n" + outcome.usage);
  } else if (outcome.exitCode != kExitSuccess && !outcome.message.empty()) {
    link::printErrorLine("Error: " + outcome.message);
  }
  std::fflush(stdout);
  return outcome.exitCode;
}

}  // namespace vantle::cli
