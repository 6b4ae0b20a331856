// Turning a tool's JSON arguments into the words of a command line.
#include "mcp/arguments.hpp"

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "mcp/tool.hpp"
#include "platform/user_home.hpp"

namespace vantle::mcp {

// Looks up members of a parsed JSON object and turns them into command-line words, with argument()
// doing the lookup and argText() the conversion for the other helpers. Absent options, flags and
// lists come back as an empty Words, so a caller can append() each result without testing it
// first. pathsArg builds on listArg and then expands home folders. No state is kept between calls.
void append(Words& words, const Words& more) {
  words.insert(words.end(), more.begin(), more.end());
}

std::string argText(const Json& value) {
  if (value.is_boolean()) return value.get<bool>() ? "true" : "false";
  if (value.is_string()) return value.get<std::string>();
  // nlohmann writes integers as digits and floating-point numbers in their shortest round-trip
  // form, always with a fraction or an exponent (2.0, 1e+20).
  if (value.is_number()) return value.dump();
  return debugRendering(value);
}

// The pointer borrows from `args`, so it is good only while `args` lives unchanged. A member that
// is present but null gives a pointer to a JSON null, not nullptr, so callers that treat the two
// alike test for both.
const Json* argument(const Json& args, const std::string& name) {
  if (!args.is_object()) return nullptr;
  auto found = args.find(name);
  return found == args.end() ? nullptr : &*found;
}

Words optionArg(const Json& args, const std::string& option, const std::string& name) {
  const Json* value = argument(args, name);
  if (value == nullptr || value->is_null()) return {};
  std::string text = argText(*value);
  // One word ties the value to its option: "--name" with "-x" gives "--name=-x", where a separate
  // "-x" could be read as another option.
  if (!text.empty()) return {option + "=" + text};
  if (value->is_string()) return {option, ""};
  return {};
}

Words flagArg(const Json& args, const std::string& name, const std::string& flag) {
  const Json* value = argument(args, name);
  if (value == nullptr) return {};
  if (value->is_boolean()) return value->get<bool>() ? Words{flag} : Words{};
  // The number 1 and null end here and leave the flag off, though the text "1" turns it on.
  if (!value->is_string()) return {};
  std::string text = value->get<std::string>();
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return std::tolower(c); });
  return text == "true" || text == "yes" || text == "1" ? Words{flag} : Words{};
}

Words listArg(const Json& args, const std::string& name) {
  const Json* value = argument(args, name);
  if (value == nullptr || value->is_null()) return {};
  Words words;
  if (value->is_array()) {
    for (const Json& element : *value) {
      std::string text = argText(element);
      if (!text.empty()) words.push_back(std::move(text));
    }
  } else if (std::string text = argText(*value); !text.empty()) {
    words.push_back(std::move(text));
  }
  return words;
}

namespace {

// "~" or "~user" at the start of `path` replaced by that home folder; unchanged when there is
// no such user or no home to put there.
std::string expandTilde(const std::string& path) {
  if (path.empty() || path[0] != '~') return path;
  size_t slash = path.find('/');
  // In "~ann/x" the slash is at 4, so three characters from 1 give "ann"; in "~/x" it is at 1,
  // which leaves the user empty.
  std::string user = path.substr(1, slash == std::string::npos ? std::string::npos : slash - 1);
  std::string rest = slash == std::string::npos ? "" : path.substr(slash);
  std::string home;
  if (user.empty()) {
    const char* variable = std::getenv("HOME");
    if (variable != nullptr && *variable != '\0') {
      home = variable;
    } else {
      home = platform::userHome("").value_or("");
    }
  } else {
    home = platform::userHome(user).value_or("");
  }
  if (home.empty()) return path;
  while (!home.empty() && home.back() == '/') home.pop_back();
  // A home of "/" has just been stripped to nothing: "~" alone must still give "/", while "~/x"
  // gets its slash from `rest`.
  if (home.empty() && rest.empty()) return "/";
  return home + rest;
}

}  // namespace

Words pathsArg(const Json& args, const std::string& name) {
  Words paths = listArg(args, name);
  for (std::string& path : paths) path = expandTilde(path);
  if (paths.empty()) throw VantleMCPError("no paths given");
  return paths;
}

std::string textArg(const Json& args, const std::string& name) {
  const Json* value = argument(args, name);
  // Unlike in optionArg, a null that is present goes through argText instead of counting as
  // absent.
  return value == nullptr ? "" : argText(*value);
}

}  // namespace vantle::mcp
