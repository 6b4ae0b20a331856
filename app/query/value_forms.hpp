// The shapes a value of dm:, dc: and size: comes in: a range a..b (either end may be left out),
// or one value with a comparison before it (>, >=, <, <=) or none.
#pragma once

#include <string_view>

namespace vantle::app {

struct ValueForm {
  bool range = false;
  // For a range, its two ends (either may be empty); otherwise `first` is the value.
  std::string_view first;
  std::string_view last;
  std::string_view comparison;  // empty when none
};

inline ValueForm valueForm(std::string_view text) {
  ValueForm form;
  if (size_t dots = text.find(".."); dots != std::string_view::npos) {
    form.range = true;
    form.first = text.substr(0, dots);
    form.last = text.substr(dots + 2);
    return form;
  }
  form.first = text;
  for (std::string_view sign : {">=", "<=", ">", "<"}) {
    if (text.starts_with(sign)) {
      form.comparison = sign;
      form.first.remove_prefix(sign.size());
      break;
    }
  }
  return form;
}

}  // namespace vantle::app
