// The launcher's Script Filter document and its kinds of item.
#include "alfred/script_filter.hpp"

#include "link/output.hpp"

namespace vantle::alfred {

// Whether `variables` is given decides "valid", not what it holds: an empty object still makes the
// item actionable.
Json messageItem(const std::string& title, const std::string& subtitle,
                 const std::optional<Json>& variables) {
  Json item = {{"title", title}, {"subtitle", subtitle}, {"valid", variables.has_value()}};
  if (variables) {
    item["arg"] = "";
    item["variables"] = *variables;
  }
  return item;
}

Json modEntry(const std::string& subtitle, const std::string& action, const std::string& arg) {
  return {
      {"subtitle", subtitle}, {"arg", arg}, {"valid", true}, {"variables", {{"action", action}}}};
}

Json missingAppMod(const std::string& what) {
  return {{"subtitle", "Set " + what + " in Vantle Settings > Open With"}, {"valid", false}};
}

// "items" is set last, so it replaces a member of that name in `extra`. An `extra` that is not an
// object is dropped.
std::string scriptFilterText(const Json& items, const Json& extra) {
  Json document = extra.is_object() ? extra : Json::object();
  document["items"] = items;
  // The default error handler would throw on text that is not UTF-8, which file names on disk can
  // be.
  return document.dump(-1, ' ', /*ensure_ascii=*/false, Json::error_handler_t::replace);
}

void printItems(const Json& items, const Json& extra) {
  link::writeOut(scriptFilterText(items, extra));
}

}  // namespace vantle::alfred
