// How a search hit or a recent file is shown: its path, with "/" after a folder.
#pragma once

#include <string>

#include "link/records.hpp"
#include "link/terminal_text.hpp"

namespace vantle::commands {

// On a terminal, the path's control characters are shown as "?": a file name is anyone's text.
inline std::string hitLine(const link::VantleSearchResult& result) {
  return link::shownOnStandardOutput(result.isDir ? result.path + "/" : result.path);
}

}  // namespace vantle::commands
