// Default subcommands.
#include "cli/default_routing.hpp"

#include <CLI/CLI.hpp>

#include "cli/command_tree_assembly.hpp"

namespace vantle::cli {
namespace {

// Rewrites the argument words before the parser sees them, spelling out default subcommands.
// Routing walks down the tree by name and inserts a group's default where a word names no child; a
// separate test finds the one-word search that can run without a tree.
const CLI::App* childNamed(const CLI::App& group, const std::string& name) {
  for (const CLI::App* child : group.get_subcommands([](const CLI::App*) { return true; })) {
    if (child->get_name() == name) return child;
  }
  return nullptr;
}

}  // namespace

std::vector<std::string> routeDefaultSubcommands(const commands::CommandTree& tree,
                                                 std::vector<std::string> words) {
  const CLI::App* node = &tree.root();
  size_t at = 0;
  while (true) {
    if (at < words.size()) {
      if (const CLI::App* child = childNamed(*node, words[at])) {
        node = child;
        ++at;
        continue;
      }
      if (words[at] == "-h" || words[at] == "--help") break;
    }
    const std::string* fallback = tree.defaultChild(*node);
    if (fallback == nullptr) break;
    // For "changes" alone, at is 1 and "list" goes in at the end; the loop then looks for a
    // default below it. The default must already be a child of this node, since the lookup's
    // result is dereferenced next.
    words.insert(words.begin() + static_cast<std::ptrdiff_t>(at), *fallback);
    node = childNamed(*node, *fallback);
    ++at;
  }
  return words;
}

std::optional<std::string> plainQuery(const std::vector<std::string>& words) {
  if (words.size() != 1) return std::nullopt;
  const std::string& word = words.front();
  // Every option, "--" and the generated scripts' and page's arguments start with "-"; the
  // empty word is left to the parser as well.
  if (word.empty() || word.front() == '-' || word == "help" || namesCommandFamily(word)) {
    return std::nullopt;
  }
  return word;
}

}  // namespace vantle::cli
