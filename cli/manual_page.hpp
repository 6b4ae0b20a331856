// The manual page vantle(1), generated from the command tree: `vantle --generate-man-page`.
#pragma once

#include <string>
#include <string_view>

#include "commands/command_tree.hpp"

namespace vantle::cli {

inline constexpr const char* kManualPageArgument = "--generate-man-page";

// `text` made safe to stand in a roff text line: backslashes and hyphens escaped ("\e", "\-"), and
// a "." or "'" that begins a line made literal, so that no text can turn into a request.
std::string roffEscape(std::string_view text);

// The whole page, in roff with the man macros, for a tree with every family built. Hidden
// commands and options are left out, as help leaves them out.
std::string manualPage(const commands::CommandTree& tree);

}  // namespace vantle::cli
