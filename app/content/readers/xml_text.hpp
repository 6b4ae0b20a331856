// The XML inside office documents and EPUBs, through pugixml: parsed in place (the member's
// bytes are the document's storage), and walked by rules that say which elements hold the text
// and where the breaks between blocks are. Elements are matched by their local name, without the
// namespace prefix, since the prefixes are the writer's choice.
#pragma once

#include <optional>
#include <pugixml.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "app/content/readers/text_sink.hpp"

namespace vantle::app::content {

// Parses `bytes` in place; nullopt when it is not well-formed XML. No DOCTYPE is kept and no
// entity beyond the five predefined ones and character references is expanded, so an entity
// bomb stays the few bytes it is written in.
std::optional<pugi::xml_document> parseXml(std::string& bytes);

struct XmlTextRules {
  // The elements whose text counts; empty: every text in the tree counts.
  std::vector<std::string_view> textElements;
  // Elements with a break after them (paragraphs, cells).
  std::vector<std::string_view> blockElements;
  // Elements that stand for a space (tabs, line breaks).
  std::vector<std::string_view> spaceElements;
  // Elements never entered (deleted text, field codes, phonetic guides).
  std::vector<std::string_view> skipElements;
};

// Appends the text below `root` in document order by `rules`; iterative, so any depth is fine.
void collectXmlText(const pugi::xml_node& root, const XmlTextRules& rules, TextSink& sink);

// `name` without its namespace prefix.
std::string_view localName(const char* name);

// The first element below `root` whose local name is `name`, in document order.
pugi::xml_node findElement(const pugi::xml_node& root, std::string_view name);

// The text of `element`'s descendants run together.
std::string textOf(const pugi::xml_node& element);

// Calls `visit` for every element below `root`, in document order.
template <typename Visit>
void forEachElement(const pugi::xml_node& root, Visit visit) {
  pugi::xml_node node = root.first_child();
  while (node) {
    if (node.type() == pugi::node_element) {
      visit(node);
      if (node.first_child()) {
        node = node.first_child();
        continue;
      }
    }
    while (node && node != root && !node.next_sibling()) node = node.parent();
    if (!node || node == root) break;
    node = node.next_sibling();
  }
}

}  // namespace vantle::app::content
