// Help pages and usage lines, drawn from the command tree.
#pragma once

#include <CLI/App.hpp>
#include <memory>
#include <string>

namespace vantle::cli {

// The formatter every node of the tree uses: the abstract, then the discussion, then the usage
// and the arguments, options and subcommands.
std::shared_ptr<CLI::Formatter> makeHelpFormatter();

// The whole help page of a command.
std::string helpText(const CLI::App& app);
// "Usage: vantle search [OPTIONS] query" and a line pointing at the help page.
std::string usageText(const CLI::App& app);

}  // namespace vantle::cli
