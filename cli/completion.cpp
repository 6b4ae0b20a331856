// Shell completion scripts, generated from the command tree.
//
// Every script works the same way: it walks the words typed so far, following those that name a
// subcommand, to find the command being completed, then offers that command's subcommands and
// options. Hidden commands are not offered.
#include "cli/completion.hpp"

#include <CLI/CLI.hpp>
#include <functional>

namespace vantle::cli {
namespace {

// Turns the command tree into a table from command paths to the words that may follow them, and
// wraps it in shell code. A recursive walk hands each visible node and its path to the generator
// of one shell, which collects the node's subcommands and options and quotes them. Bash and zsh
// get one list per path; fish gets one line per word, with its description. The entry point builds
// all families before asking for a script.
struct Word {
  std::string text;
  std::string description;
  bool isOption = false;
};

std::vector<const CLI::App*> visibleChildren(const CLI::App& app) {
  // CLI11 marks a hidden subcommand with an empty group. The walk descends through this list, so
  // whatever lies beneath a hidden command is left out too.
  return app.get_subcommands([](const CLI::App* child) { return !child->get_group().empty(); });
}

std::vector<Word> wordsOf(const CLI::App& app) {
  std::vector<Word> words;
  for (const CLI::App* child : visibleChildren(app)) {
    words.push_back({child->get_name(), child->get_description(), false});
  }
  for (const CLI::Option* option : app.get_options()) {
    if (option->get_group().empty()) continue;
    // An option with several names gives one word per name, with the same description. A purely
    // positional argument has neither long nor short names and adds nothing.
    for (const auto& name : option->get_lnames()) {
      words.push_back({"--" + name, option->get_description(), true});
    }
    for (const auto& name : option->get_snames()) {
      words.push_back({"-" + name, option->get_description(), true});
    }
  }
  return words;
}

void forEachNode(const CLI::App& app, const std::string& path,
                 const std::function<void(const std::string&, const CLI::App&)>& visit) {
  visit(path, app);
  for (const CLI::App* child : visibleChildren(app)) {
    // The scripts rebuild this same string from the typed words, so both sides must join with one
    // space.
    forEachNode(*child, path + " " + child->get_name(), visit);
  }
}

std::string joinTexts(const std::vector<Word>& words) {
  std::string joined;
  for (const auto& word : words) joined += (joined.empty() ? "" : " ") + word.text;
  return joined;
}

// Single-quoted for any POSIX-style shell.
std::string quoted(const std::string& text) {
  std::string out = "'";
  // A quote closes the string, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
  for (char c : text) out += (c == '\'') ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

std::string bashScript(const CLI::App& root) {
  std::string script = "# bash completion for vantle\ndeclare -gA _vantle_words=(\n";
  forEachNode(root, "vantle", [&](const std::string& path, const CLI::App& app) {
    script += "  [" + quoted(path) + "]=" + quoted(joinTexts(wordsOf(app))) + "\n";
  });
  // The loop stops before the word under the cursor. Words that extend no known path, such as
  // options and their values, leave the node as it is.
  script += R"()
_vantle() {
  local cur="${COMP_WORDS[COMP_CWORD]}" node=vantle next i
  for ((i = 1; i < COMP_CWORD; i++)); do
    next="$node ${COMP_WORDS[i]}"
    [[ -n "${_vantle_words[$next]+set}" ]] && node="$next"
  done
  COMPREPLY=($(compgen -W "${_vantle_words[$node]}" -- "$cur"))
}
complete -o default -F _vantle vantle
)";
  return script;
}

std::string zshScript(const CLI::App& root) {
  std::string script = "#compdef vantle\ntypeset -gA _vantle_words\n_vantle_words=(\n";
  forEachNode(root, "vantle", [&](const std::string& path, const CLI::App& app) {
    script += "  " + quoted(path) + " " + quoted(joinTexts(wordsOf(app))) + "\n";
  });
  // In zsh the program is word 1, so the walk starts at 2 where bash starts at 1.
  script += R"()
_vantle() {
  local node=vantle next i
  for ((i = 2; i < CURRENT; i++)); do
    next="$node ${words[i]}"
    (( ${+_vantle_words[$next]} )) && node=$next
  done
  compadd -- ${=_vantle_words[$node]}
  _files
}
compdef _vantle vantle
)";
  return script;
}

std::string fishScript(const CLI::App& root) {
  std::string script = R"(# fish completion for vantle
set -g __vantle_nodes
function __vantle_node
  set -l node vantle
  for word in (commandline -opc)[2..-1]
    if contains -- "$node $word" $__vantle_nodes
      set node "$node $word"
    end
  end
  echo $node
end
)";
  forEachNode(root, "vantle", [&](const std::string& path, const CLI::App& app) {
    if (path != "vantle") script += "set -a __vantle_nodes " + quoted(path) + "\n";
    // Quoted twice: first the path inside the test, then the whole test as the one argument of -n.
    std::string condition = quoted("test (__vantle_node) = " + quoted(path));
    for (const Word& word : wordsOf(app)) {
      std::string what;
      if (!word.isOption) {
        what = "-f -a " + quoted(word.text);
      } else if (word.text.rfind("--", 0) == 0) {
        what = "-l " + quoted(word.text.substr(2));
      } else {
        what = "-s " + quoted(word.text.substr(1));
      }
      // Only the first line of a description is passed on; without a newline, find gives npos and
      // substr keeps it whole.
      script += "complete -c vantle -n " + condition + " " + what + " -d " +
                quoted(word.description.substr(0, word.description.find('\n'))) + "\n";
    }
  });
  return script;
}

}  // namespace

std::optional<std::string> completionScript(const commands::CommandTree& tree,
                                            std::string_view shell) {
  if (shell == "bash") return bashScript(tree.root());
  if (shell == "zsh") return zshScript(tree.root());
  if (shell == "fish") return fishScript(tree.root());
  return std::nullopt;
}

}  // namespace vantle::cli
