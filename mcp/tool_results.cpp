// Turning one command run into a tool's result or its error.
#include "mcp/tool_results.hpp"

#include <algorithm>
#include <cctype>

#include "mcp/command_runner.hpp"

namespace vantle::mcp {
namespace {

// Runs a command line and turns its exit code and two output streams into either a result or a
// thrown VantleMCPError. Both runners join the words, run them and trim the streams; a nonzero
// exit goes to fail, which adds advice through refusalHint before throwing. Success in the JSON
// runner also needs output, and what parses to an object or array is stripped of nulls. The
// helpers keep no state between calls.
std::string trimmed(const std::string& text) {
  auto isSpace = [](unsigned char c) { return std::isspace(c) != 0; };
  size_t begin = 0, end = text.size();
  while (begin < end && isSpace(text[begin])) ++begin;
  while (end > begin && isSpace(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

std::string withoutErrorPrefixes(std::string text) {
  static constexpr std::string_view kPrefix = "error: ";
  // The search resumes at the place just erased, so repeated prefixes go too: "error: error: no
  // scope" becomes "no scope". Prefixes on later lines are removed as well.
  for (size_t at = text.find(kPrefix); at != std::string::npos; at = text.find(kPrefix, at)) {
    text.erase(at, kPrefix.size());
  }
  return text;
}

std::vector<std::string> commandLine(std::vector<std::string> words, const ExtraWords& extra) {
  if (!extra.words.empty()) {
    if (extra.afterSeparator) words.push_back("--");
    words.insert(words.end(), extra.words.begin(), extra.words.end());
  }
  return words;
}

[[noreturn]] void fail(const std::string& text) { throw VantleMCPError(refusalHint(text)); }

std::string exitedText(int exitCode) { return "Vantle exited " + std::to_string(exitCode); }

}  // namespace

ToolOutput runTextTool(const std::vector<std::string>& words, const ExtraWords& extra,
                       double timeoutSeconds) {
  CommandRun run = runCommand(commandLine(words, extra), timeoutSeconds);
  std::string out = trimmed(run.stdoutText);
  std::string err = trimmed(run.stderrText);
  if (run.exitCode != 0) {
    // The runner's own message comes first, then stderr, then stdout, since a command may explain
    // its failure on either stream. If all are empty, the exit code is the text.
    std::string message = !run.message.empty() ? run.message
                          : !err.empty()       ? withoutErrorPrefixes(err)
                                               : out;
    fail(message.empty() ? exitedText(run.exitCode) : message);
  }
  if (!out.empty()) return ToolOutput::text(out);
  if (!err.empty()) return ToolOutput::text(err);
  return ToolOutput::text("Done.");
}

ToolOutput runJSONTool(const std::vector<std::string>& words, const ExtraWords& extra,
                       double timeoutSeconds) {
  std::vector<std::string> withJson = words;
  // Added before commandLine appends the extra words: after a "--" separator, "--json" would be
  // read as plain text instead of an option.
  withJson.push_back("--json");
  CommandRun run = runCommand(commandLine(std::move(withJson), extra), timeoutSeconds);
  std::string out = trimmed(run.stdoutText);
  std::string err = trimmed(run.stderrText);
  std::string message = !run.message.empty() ? run.message : withoutErrorPrefixes(err);
  if (run.exitCode != 0) {
    fail(!message.empty() ? message : !out.empty() ? out : exitedText(run.exitCode));
  }
  if (out.empty()) fail(!message.empty() ? message : exitedText(0) + " with no output");
  // With exceptions off, invalid input gives a discarded value, which is neither object nor array,
  // so the output falls through to text. A bare 42 parses, yet takes the same path.
  Json value = Json::parse(out, nullptr, /*allow_exceptions=*/false);
  if (value.is_object() || value.is_array()) return ToolOutput::json(stripNulls(std::move(value)));
  return ToolOutput::text(out);
}

std::string refusalHint(const std::string& message) {
  // Matching uses a lower-case copy, so the returned message keeps its capitals.
  std::string lower = message;
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return std::tolower(c); });
  auto contains = [&](std::string_view phrase) { return lower.find(phrase) != std::string::npos; };
  if (contains("not accepting scripts")) {
    return message +
           " Scripts are behind their own switch, separate from agent changes. Prefer a filter or "
           "a "
           "setting when one can do the job.";
  }
  if (contains("not accepting changes")) {
    return message + " Or call vantle_start_server, which puts that question on screen for them.";
  }
  if (contains("cannot connect") || contains("is it running")) {
    return message + " Ask the user to open Vantle, or call vantle_start_server, which opens it.";
  }
  return message;
}

Json stripNulls(Json value) {
  if (value.is_object()) {
    auto& members = value.get_ref<Json::object_t&>();
    for (auto member = members.begin(); member != members.end();) {
      if (member->second.is_null()) {
        // erase returns the next member, so only the other branch advances; advancing here too
        // would skip one.
        member = members.erase(member);
      } else {
        member->second = stripNulls(std::move(member->second));
        ++member;
      }
    }
  } else if (value.is_array()) {
    for (Json& element : value.get_ref<Json::array_t&>()) element = stripNulls(std::move(element));
  }
  return value;
}

}  // namespace vantle::mcp
