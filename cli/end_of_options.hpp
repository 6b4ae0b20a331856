// "--" ends the options, wherever it stands.
#pragma once

#include <CLI/App.hpp>

namespace vantle::cli {

// Makes every option of `app` and its subcommands that takes a value refuse "--" as that value,
// as a usage error. The parser would otherwise take the word after `--scope` whatever it is, so
// `vantle search --scope -- q` would send the scope "--" where the user ended the options.
// Positionals keep taking it: `vantle search -- --` searches for "--".
void refuseEndOfOptionsAsValue(CLI::App& app);

}  // namespace vantle::cli
