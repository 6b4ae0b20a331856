// Reading a small JSON settings file of the app's.
#include "link/json_file.hpp"

#include "platform/text_file.hpp"

namespace vantle::link {

nlohmann::json readJsonObjectFile(const std::string& path) {
  std::optional<std::string> contents = platform::readOwnFile(path);
  if (!contents) return nlohmann::json::object();
  nlohmann::json value = nlohmann::json::parse(*contents, nullptr, /*allow_exceptions=*/false);
  return value.is_object() ? value : nlohmann::json::object();
}

}  // namespace vantle::link
