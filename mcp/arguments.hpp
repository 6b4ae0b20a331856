// Turning a tool's JSON arguments into the words of a command line.
//
// The conversions accept any JSON value: the schemas tell the agent the types, but the server
// checks only that required arguments are there, and a value of the wrong type becomes a word
// that the command's own parser then judges, with its own message.
#pragma once

#include <string>
#include <vector>

#include "mcp/json_text.hpp"

namespace vantle::mcp {

using Words = std::vector<std::string>;

// The time-out a tool gives the app when its arguments name none.
inline constexpr double kDefaultTimeout = 30;

// `more` added at the end of `words`.
void append(Words& words, const Words& more);

// One value as one word: booleans as true/false, integers in decimal, floating-point numbers in
// their shortest form that always shows a fraction or exponent (2.0, 0.5, 1e+20), texts as they
// are, anything else as its compact JSON.
std::string argText(const Json& value);

// The member `name` of `args`, or nullptr when absent (or `args` is not an object).
const Json* argument(const Json& args, const std::string& name);

// "--option=value" for a present argument; an empty text gives the two words "--option" and "",
// so the command receives an empty value; absent or null gives nothing.
Words optionArg(const Json& args, const std::string& option, const std::string& name);

// `flag` when the argument is true, or a text reading true, yes or 1 in any case.
Words flagArg(const Json& args, const std::string& name, const std::string& flag);

// An array's elements as texts (empty ones dropped); a single value as a one-element list.
Words listArg(const Json& args, const std::string& name);

// listArg with a leading "~" or "~user" replaced by that home folder. Throws VantleMCPError
// "no paths given" when nothing is left.
Words pathsArg(const Json& args, const std::string& name);

// argText of the argument, or "" when it is absent.
std::string textArg(const Json& args, const std::string& name);

}  // namespace vantle::mcp
