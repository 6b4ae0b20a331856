// Parsing that refuses a key named twice in one object.
#include "link/json_fields.hpp"

namespace vantle::link::json_fields {

json parseWithoutDuplicateKeys(std::string_view bytes) {
  // The keys of each object being read, innermost last; objects hold few keys, so a list will do.
  std::vector<std::vector<std::string>> open;
  bool duplicate = false;
  json::parser_callback_t check = [&](int, json::parse_event_t event, json& parsed) {
    switch (event) {
      case json::parse_event_t::object_start:
        open.emplace_back();
        break;
      case json::parse_event_t::object_end:
        if (!open.empty()) open.pop_back();
        break;
      case json::parse_event_t::key: {
        const std::string& key = parsed.get_ref<const std::string&>();
        std::vector<std::string>& keys = open.back();
        for (const std::string& seen : keys) duplicate = duplicate || seen == key;
        keys.push_back(key);
        break;
      }
      default:
        break;
    }
    return true;
  };
  json document = json::parse(bytes.begin(), bytes.end(), check, /*allow_exceptions=*/false);
  if (duplicate) return json(json::value_t::discarded);
  return document;
}

}  // namespace vantle::link::json_fields
