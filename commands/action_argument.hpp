// The action word that `volume`, `mac`, `cloud`, `scope` and `everything` take first.
#pragma once

#include <CLI/App.hpp>
#include <string>
#include <vector>

namespace vantle::commands {

// A positional `action` that accepts exactly the words of `vocabulary`; anything else is a usage
// error. `target` holds the default (the vocabulary's first word) until the user names another.
CLI::Option* addActionArgument(CLI::App& app, std::string& target,
                               const std::vector<std::string>& vocabulary, const std::string& help);

}  // namespace vantle::commands
