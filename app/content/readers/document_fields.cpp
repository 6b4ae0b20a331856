// Filling and repairing the metadata fields.
#include "app/content/readers/document_fields.hpp"

#include <algorithm>

#include "app/content/readers/utf8.hpp"

namespace vantle::app::content {
namespace {

// Values are trimmed and compared byte for byte as a reader adds them, while UTF-8 repair waits
// for repairFields, which readDocument runs last. NUL counts as white space, so padding at either
// end goes too.
bool isSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v' || c == '\0';
}

}  // namespace

// The result points into the caller's bytes, which must outlive it.
std::string_view trimmed(std::string_view value) {
  while (!value.empty() && isSpace(value.front())) value.remove_prefix(1);
  while (!value.empty() && isSpace(value.back())) value.remove_suffix(1);
  return value;
}

void addField(std::vector<std::string>& list, std::string_view value) {
  value = trimmed(value);
  if (value.empty() || std::find(list.begin(), list.end(), value) != list.end()) return;
  list.emplace_back(value);
}

void addKeywords(std::vector<std::string>& keywords, std::string_view value) {
  while (!value.empty()) {
    const size_t end = value.find_first_of(",;");
    // "a, b;;a" gives "a", " b", "" and "a", of which addField keeps "a" and "b".
    addField(keywords, value.substr(0, end));
    if (end == std::string_view::npos) break;
    value.remove_prefix(end + 1);
  }
}

void setTitle(DocumentText& document, std::string_view value) {
  value = trimmed(value);
  // The first title that isn't blank wins, so a reader can offer several in order of preference.
  if (document.title.empty() && !value.empty()) document.title = value;
}

void repairFields(DocumentText& document) {
  document.text = validUtf8(std::move(document.text));
  document.title = validUtf8(std::move(document.title));
  for (auto* list : {&document.authors, &document.keywords}) {
    for (auto& value : *list) value = validUtf8(std::move(value));
  }
}

}  // namespace vantle::app::content
