// The walk goes down first children and along next siblings, and back up through parents, so
// it needs no stack however deeply a hostile document nests.
#include "app/content/readers/xml_text.hpp"

#include <algorithm>
#include <cstring>

namespace vantle::app::content {
namespace {

bool among(std::string_view name, const std::vector<std::string_view>& names) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

}  // namespace

std::optional<pugi::xml_document> parseXml(std::string& bytes) {
  std::optional<pugi::xml_document> document(std::in_place);
  // parse_default without parse_doctype: the DOCTYPE, entity declarations and all, is skipped.
  const unsigned flags =
      pugi::parse_cdata | pugi::parse_escapes | pugi::parse_wconv_attribute | pugi::parse_eol;
  const pugi::xml_parse_result result =
      document->load_buffer_inplace(bytes.data(), bytes.size(), flags);
  if (!result) return std::nullopt;
  return document;
}

std::string_view localName(const char* name) {
  const char* colon = std::strrchr(name, ':');
  return colon == nullptr ? std::string_view(name) : std::string_view(colon + 1);
}

void collectXmlText(const pugi::xml_node& root, const XmlTextRules& rules, TextSink& sink) {
  const bool everyText = rules.textElements.empty();
  pugi::xml_node node = root.first_child();
  while (node && !sink.full()) {
    bool descend = false;
    if (node.type() == pugi::node_pcdata || node.type() == pugi::node_cdata) {
      if (everyText || among(localName(node.parent().name()), rules.textElements))
        sink.add(node.value());
    } else if (node.type() == pugi::node_element) {
      const std::string_view name = localName(node.name());
      if (among(name, rules.spaceElements)) {
        sink.space();
      } else if (!among(name, rules.skipElements)) {
        descend = bool(node.first_child());
        if (!descend && among(name, rules.blockElements)) sink.separate();
      }
    }
    if (descend) {
      node = node.first_child();
      continue;
    }
    // Up past every element this was the last child of, closing their blocks.
    while (node != root && !node.next_sibling()) {
      node = node.parent();
      if (node == root) break;
      if (among(localName(node.name()), rules.blockElements)) sink.separate();
    }
    if (node == root) break;
    node = node.next_sibling();
  }
}

pugi::xml_node findElement(const pugi::xml_node& root, std::string_view name) {
  pugi::xml_node found;
  forEachElement(root, [&](const pugi::xml_node& element) {
    if (!found && localName(element.name()) == name) found = element;
  });
  return found;
}

std::string textOf(const pugi::xml_node& element) {
  TextSink sink(1 << 20);
  collectXmlText(element, XmlTextRules{}, sink);
  return sink.take();
}

}  // namespace vantle::app::content
