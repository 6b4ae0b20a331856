// How a search hit or a recent file is shown: its path, with "/" after a folder.
#pragma once

#include <string>

#include "link/records.hpp"

namespace vantle::commands {

inline std::string hitLine(const link::VantleSearchResult& result) {
  return result.isDir ? result.path + "/" : result.path;
}

}  // namespace vantle::commands
