// The one question the server puts to the user: which way `vantle_ignore` include brings an
// excluded path back into the index.
//
// `explain` lists the ways, numbered, with how many files each would bring back. With fewer than
// two there is nothing to choose. Otherwise the user picks one through the client; when they
// cannot or will not, the agent gets the list and is told to ask them itself.
#include "mcp/include_question.hpp"

#include <cctype>
#include <charconv>
#include <climits>

#include "mcp/elicitation.hpp"
#include "mcp/gate_tools.hpp"
#include "mcp/tool_results.hpp"

namespace vantle::mcp {
namespace {

struct IncludeOption {
  long long index = 0;
  std::string title;
  std::string summary;
  std::vector<std::string> changes;
};

std::vector<IncludeOption> includeOptions(const ToolOutput& explained) {
  std::vector<IncludeOption> options;
  if (explained.isText() || !explained.jsonValue().is_object()) return options;
  const Json& report = explained.jsonValue();
  auto paths = report.find("paths");
  if (paths == report.end() || !paths->is_array() || paths->empty()) return options;
  const Json& first = paths->front();
  if (!first.is_object()) return options;
  auto listed = first.find("options");
  if (listed == first.end() || !listed->is_array()) return options;
  for (const Json& entry : *listed) {
    if (!entry.is_object()) return {};
    IncludeOption option;
    if (auto index = entry.find("index"); index != entry.end() && index->is_number_integer()) {
      option.index = index->get<long long>();
    }
    if (auto title = entry.find("title"); title != entry.end() && title->is_string()) {
      option.title = title->get<std::string>();
    }
    if (auto summary = entry.find("summary"); summary != entry.end() && summary->is_string()) {
      option.summary = summary->get<std::string>();
    }
    if (auto changes = entry.find("changes"); changes != entry.end() && changes->is_array()) {
      for (const Json& change : *changes) {
        if (change.is_string()) option.changes.push_back(change.get<std::string>());
      }
    }
    options.push_back(std::move(option));
  }
  return options;
}

std::string listing(const std::string& path, const std::vector<IncludeOption>& options) {
  std::string text = path +
                     " can be brought back into the index in more than one way, and they reach "
                     "very different numbers of files:\n";
  for (size_t i = 0; i < options.size(); ++i) {
    const IncludeOption& option = options[i];
    if (i > 0) text += "\n";
    std::string changes;
    for (size_t c = 0; c < option.changes.size(); ++c) {
      if (c > 0) changes += "; ";
      changes += option.changes[c];
    }
    text += "  " + std::to_string(option.index) + ". " + option.title + ": " + option.summary +
            " (" + changes + ")";
  }
  return text +
         "\nAsk the user which they want, then call vantle_ignore again with action include and "
         "that option.";
}

std::string lastComponent(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The answer's option as a number: an integer, or a text of an optionally signed whole decimal
// number with spaces around it; anything else is 0.
int chosenOption(const Json& content) {
  auto option = content.find("option");
  if (option == content.end()) return 0;
  if (option->is_number_integer()) {
    long long value = option->get<long long>();
    return value < INT_MIN || value > INT_MAX ? 0 : static_cast<int>(value);
  }
  if (option->is_number()) {
    double value = option->get<double>();
    return value > INT_MIN && value < INT_MAX ? static_cast<int>(value) : 0;
  }
  if (!option->is_string()) return 0;
  std::string text = option->get<std::string>();
  size_t begin = text.find_first_not_of(' ');
  size_t end = text.find_last_not_of(' ');
  if (begin == std::string::npos) return 0;
  text = text.substr(begin, end - begin + 1);
  const char* first = text.data();
  if (*first == '+') ++first;
  int value = 0;
  auto [stop, error] = std::from_chars(first, text.data() + text.size(), value);
  if (error != std::errc() || stop != text.data() + text.size() || first == stop) return 0;
  return value;
}

}  // namespace

std::variant<int, ToolOutput> includeQuestion(const std::string& path) {
  // A path that begins with "-" is still a path: it goes after "--".
  ToolOutput explained = runJSONTool({"explain"}, {{path}}, 30);
  std::vector<IncludeOption> options = includeOptions(explained);
  if (options.size() < 2) return 0;
  requireAgentChanges();

  Json choices = Json::array();
  for (const IncludeOption& option : options) {
    choices.push_back({{"const", std::to_string(option.index)}, {"title", option.title}});
  }
  Json schema = {
      {"type", "object"},
      {"properties",
       {{"option",
         {{"type", "string"}, {"title", "Index it by"}, {"oneOf", choices}, {"default", "0"}}}}},
      {"required", {"option"}}};
  std::string message =
      "How should Vantle bring \u201C" + lastComponent(path) + "\u201D back into the index?";
  ElicitAnswer answer = askUser("include_option", message, schema);
  switch (answer.kind) {
    case ElicitAnswer::Kind::accepted:
      return chosenOption(answer.content);
    case ElicitAnswer::Kind::declined:
      return ToolOutput::text("The user declined to answer, so ask them directly instead.\n" +
                              listing(path, options));
    case ElicitAnswer::Kind::notAnswered:
      return ToolOutput::text(
          "The question was not answered. Some clients cannot show one at all, a "
          "non-interactive session for instance, so ask the user directly instead.\n" +
          listing(path, options));
    case ElicitAnswer::Kind::unavailable:
      break;
  }
  return ToolOutput::text(listing(path, options));
}

}  // namespace vantle::mcp
