// Reading a small JSON settings file of the app's.
#include "link/json_file.hpp"

#include <fstream>
#include <sstream>

namespace vantle::link {

nlohmann::json readJsonObjectFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return nlohmann::json::object();
  std::stringstream contents;
  contents << file.rdbuf();
  nlohmann::json value = nlohmann::json::parse(contents.str(), nullptr, /*allow_exceptions=*/false);
  return value.is_object() ? value : nlohmann::json::object();
}

}  // namespace vantle::link
