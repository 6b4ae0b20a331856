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
#include "cli/hand_over.hpp"
#include "cli/help.hpp"
#include "link/errors.hpp"
#include "link/output.hpp"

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

int usageError(const std::string& message, const CLI::App& app) {
  link::writeErr("Error: " + message + "\n" + usageText(app));
  return kExitUsage;
}

// `vantle help [command words]`: the help page of that command, as `--help` would show it.
int showHelp(const CLI::App& root, const std::vector<std::string>& words) {
  const CLI::App* app = &root;
  for (size_t i = 1; i < words.size(); ++i) {
    const CLI::App* next = nullptr;
    for (const CLI::App* child : app->get_subcommands([](const CLI::App*) { return true; })) {
      if (child->get_name() == words[i]) next = child;
    }
    if (next == nullptr) return usageError("Unknown command '" + words[i] + "'", *app);
    app = next;
  }
  link::writeOut(helpText(*app));
  return kExitSuccess;
}

int runCommand(commands::Command& command) {
  try {
    command.run();
    std::fflush(stdout);
    return kExitSuccess;
  } catch (const link::CLIError& error) {
    link::printErrorLine("Error: " + error.description());
  } catch (const link::TransportError& error) {
    link::printErrorLine("Error: " + error.message());
  } catch (const link::BareFailure&) {
  }
  std::fflush(stdout);
  return kExitFailure;
}

}  // namespace

int runVantle(int argc, char** argv) {
  if (handOverToShell(argc, argv)) return kExitHandOverFailed;

  commands::CommandTree tree;
  tree.root().formatter(makeHelpFormatter());
  assembleCommandTree(tree);

  std::vector<std::string> words(argv + 1, argv + argc);
  const std::string first = words.empty() ? "" : words[0];
  if (tree.hasFamily(first)) {
    tree.buildFamily(first);
  } else if (first == kCompletionArgument || first == "help" || first == "-h" ||
             first == "--help") {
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
    return kExitSuccess;
  }
  if (first == "help") return showHelp(tree.root(), words);

  words = routeDefaultSubcommands(tree, std::move(words));
  try {
    tree.root().parse(std::vector<std::string>(words.rbegin(), words.rend()));
  } catch (const CLI::CallForHelp&) {
    link::writeOut(helpText(deepestParsed(tree.root())));
    return kExitSuccess;
  } catch (const CLI::CallForAllHelp&) {
    link::writeOut(helpText(deepestParsed(tree.root())));
    return kExitSuccess;
  } catch (const CLI::RequiredError& error) {
    // A word the command does not know says more about what went wrong than a missing argument:
    // `vantle --unknown` should name --unknown, not the query it did not get.
    const CLI::App& app = deepestParsed(tree.root());
    auto unexpected = app.remaining();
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
    return kExitSuccess;
  }
  return runCommand(*command);
}

}  // namespace vantle::cli
