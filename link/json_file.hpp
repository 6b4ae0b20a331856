// Reading a small JSON settings file of the app's, such as its preferences or its server card.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace vantle::link {

// The JSON object in the file at `path`; an empty object when the file is missing, unreadable,
// not JSON, or holds something other than an object. Anything but a regular file (a FIFO, a
// device) is unreadable: it is never waited on.
nlohmann::json readJsonObjectFile(const std::string& path);

}  // namespace vantle::link
