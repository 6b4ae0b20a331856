// Parsing that refuses a key named twice in one object.
#include "link/json_fields.hpp"

#include <utility>

namespace vantle::link::json_fields {
namespace {

// Builds the document from the parser's events, as nlohmann's own builder does, but stops at the
// first key that its object already holds. Objects are sorted maps, so the check is one lookup.
class UniqueKeyBuilder {
 public:
  json document;

  bool null() { return place(nullptr); }
  bool boolean(bool value) { return place(value); }
  bool number_integer(json::number_integer_t value) { return place(value); }
  bool number_unsigned(json::number_unsigned_t value) { return place(value); }
  bool number_float(json::number_float_t value, const json::string_t&) { return place(value); }
  bool string(json::string_t& value) { return place(std::move(value)); }
  bool binary(json::binary_t&) { return false; }  // JSON text has no binary values

  bool start_object(std::size_t) { return open(json::value_t::object); }
  bool key(json::string_t& name) {
    auto [member, added] =
        open_.back()->get_ref<json::object_t&>().emplace(std::move(name), nullptr);
    member_ = &member->second;
    return added;
  }
  bool end_object() { return close(); }
  bool start_array(std::size_t) { return open(json::value_t::array); }
  bool end_array() { return close(); }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) {
    return false;
  }

 private:
  // The open objects and arrays, innermost last, and in the innermost object the member whose
  // key was read last. Pointers stay valid: only the innermost container grows.
  std::vector<json*> open_;
  json* member_ = nullptr;

  template <class Value>
  json* put(Value&& value) {
    if (open_.empty()) {
      document = json(std::forward<Value>(value));
      return &document;
    }
    json& parent = *open_.back();
    if (parent.is_array()) {
      auto& elements = parent.get_ref<json::array_t&>();
      elements.emplace_back(std::forward<Value>(value));
      return &elements.back();
    }
    *member_ = json(std::forward<Value>(value));
    return member_;
  }
  template <class Value>
  bool place(Value&& value) {
    put(std::forward<Value>(value));
    return true;
  }
  bool open(json::value_t type) {
    open_.push_back(put(type));
    return true;
  }
  bool close() {
    open_.pop_back();
    return true;
  }
};

}  // namespace

json parseWithoutDuplicateKeys(std::string_view bytes) {
  UniqueKeyBuilder builder;
  bool read = json::sax_parse(bytes.begin(), bytes.end(), &builder, json::input_format_t::json,
                              /*strict=*/true);
  if (!read) return json(json::value_t::discarded);
  return std::move(builder.document);
}

}  // namespace vantle::link::json_fields
