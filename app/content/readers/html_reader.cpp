// The text walk goes through gumbo's tree with a stack of its own, in document order: text nodes
// are appended as they are, white-space nodes as a space, and block elements (paragraphs, cells,
// list items, headings...) put a break before and after them, while inline ones (links,
// emphasis) put nothing, so that a word split by markup stays one word.
#include "app/content/readers/html_reader.hpp"

#include <gumbo.h>
#include <strings.h>

#include <array>
#include <cctype>
#include <unordered_map>
#include <vector>

#include "app/content/readers/document_fields.hpp"
#include "app/content/readers/read_reasons.hpp"
#include "app/content/readers/text_decoder.hpp"

namespace vantle::app::content {
namespace {

constexpr size_t kMaxHtmlDepth = 2048;
// The sum over start tags of the depth they open at: what gumbo's scans of its stack cost.
constexpr uint64_t kMaxNestingCost = uint64_t{1} << 26;

uint64_t nameHash(std::string_view name) {
  uint64_t hash = 14695981039346656037ULL;
  for (char c : name) {
    hash ^= static_cast<unsigned char>(std::tolower(static_cast<unsigned char>(c)));
    hash *= 1099511628211ULL;
  }
  return hash;
}

bool nameIn(std::string_view name, std::initializer_list<std::string_view> names) {
  for (std::string_view candidate : names) {
    if (name.size() == candidate.size() &&
        ::strncasecmp(name.data(), candidate.data(), name.size()) == 0)
      return true;
  }
  return false;
}

// Elements that never hold others open: void ones, and those whose end tag may be left out
// (the next sibling closes them).
bool nestsNothing(std::string_view name) {
  return nameIn(name, {"area",    "base",     "br",      "col",   "embed",  "hr",      "img",
                       "input",   "link",     "meta",    "param", "source", "track",   "wbr",
                       "keygen",  "p",        "li",      "dt",    "dd",     "option",  "optgroup",
                       "tr",      "td",       "th",      "thead", "tbody",  "tfoot",   "colgroup",
                       "caption", "rb",       "rt",      "rp",    "rtc",    "html",    "head",
                       "body",    "basefont", "bgsound", "frame", "image",  "menuitem"});
}

// Elements whose content is not markup: skipped up to their end tag.
bool holdsRawText(std::string_view name) {
  return nameIn(name,
                {"script", "style", "textarea", "title", "xmp", "iframe", "noembed", "noframes"});
}

bool isBlock(GumboTag tag) {
  switch (tag) {
    case GUMBO_TAG_ADDRESS:
    case GUMBO_TAG_ARTICLE:
    case GUMBO_TAG_ASIDE:
    case GUMBO_TAG_BLOCKQUOTE:
    case GUMBO_TAG_BR:
    case GUMBO_TAG_CAPTION:
    case GUMBO_TAG_DD:
    case GUMBO_TAG_DIV:
    case GUMBO_TAG_DL:
    case GUMBO_TAG_DT:
    case GUMBO_TAG_FIELDSET:
    case GUMBO_TAG_FIGCAPTION:
    case GUMBO_TAG_FIGURE:
    case GUMBO_TAG_FOOTER:
    case GUMBO_TAG_FORM:
    case GUMBO_TAG_H1:
    case GUMBO_TAG_H2:
    case GUMBO_TAG_H3:
    case GUMBO_TAG_H4:
    case GUMBO_TAG_H5:
    case GUMBO_TAG_H6:
    case GUMBO_TAG_HEADER:
    case GUMBO_TAG_HR:
    case GUMBO_TAG_LI:
    case GUMBO_TAG_MAIN:
    case GUMBO_TAG_NAV:
    case GUMBO_TAG_OL:
    case GUMBO_TAG_OPTION:
    case GUMBO_TAG_P:
    case GUMBO_TAG_PRE:
    case GUMBO_TAG_SECTION:
    case GUMBO_TAG_TABLE:
    case GUMBO_TAG_TD:
    case GUMBO_TAG_TH:
    case GUMBO_TAG_TR:
    case GUMBO_TAG_UL:
    case GUMBO_TAG_BODY:
    case GUMBO_TAG_SUMMARY:
    case GUMBO_TAG_DETAILS:
    case GUMBO_TAG_LEGEND:
    case GUMBO_TAG_TEXTAREA:
    case GUMBO_TAG_SELECT:
    case GUMBO_TAG_IMG:
      return true;
    default:
      return false;
  }
}

bool isSkipped(GumboTag tag) {
  return tag == GUMBO_TAG_SCRIPT || tag == GUMBO_TAG_STYLE || tag == GUMBO_TAG_TEMPLATE ||
         tag == GUMBO_TAG_NOSCRIPT || tag == GUMBO_TAG_HEAD;
}

// The text directly inside `element` (a <title> holds nothing else).
std::string childText(const GumboElement& element) {
  std::string text;
  for (unsigned i = 0; i < element.children.length; ++i) {
    const auto* child = static_cast<const GumboNode*>(element.children.data[i]);
    if (child->type == GUMBO_NODE_TEXT || child->type == GUMBO_NODE_WHITESPACE)
      text += child->v.text.text;
  }
  return text;
}

const char* attribute(const GumboElement& element, const char* name) {
  const GumboAttribute* found = gumbo_get_attribute(&element.attributes, name);
  return found == nullptr ? nullptr : found->value;
}

// The <title> and <meta> fields of the head, which the text walk leaves out.
void readHead(const GumboNode* head, TextSink& sink, DocumentText& document) {
  const GumboElement& element = head->v.element;
  for (unsigned i = 0; i < element.children.length; ++i) {
    const auto* child = static_cast<const GumboNode*>(element.children.data[i]);
    if (child->type != GUMBO_NODE_ELEMENT) continue;
    const GumboElement& tag = child->v.element;
    if (tag.tag == GUMBO_TAG_TITLE) {
      setTitle(document, childText(tag));
    } else if (tag.tag == GUMBO_TAG_META) {
      const char* name = attribute(tag, "name");
      const char* content = attribute(tag, "content");
      if (name == nullptr || content == nullptr) continue;
      if (::strcasecmp(name, "author") == 0) {
        addField(document.authors, content);
      } else if (::strcasecmp(name, "keywords") == 0) {
        addKeywords(document.keywords, content);
      } else if (::strcasecmp(name, "description") == 0) {
        sink.add(trimmed(content));
        sink.separate();
      }
    }
  }
}

void walkText(const GumboNode* root, TextSink& sink, DocumentText& document) {
  struct Step {
    const GumboNode* node;
    unsigned next;  // the index of the next child to visit
  };
  std::vector<Step> stack;
  stack.reserve(64);
  stack.push_back({root, 0});
  while (!stack.empty() && !sink.full()) {
    Step& step = stack.back();
    const GumboVector& children = step.node->type == GUMBO_NODE_DOCUMENT
                                      ? step.node->v.document.children
                                      : step.node->v.element.children;
    if (step.next == children.length) {
      if (step.node->type == GUMBO_NODE_ELEMENT && isBlock(step.node->v.element.tag))
        sink.separate();
      stack.pop_back();
      continue;
    }
    const auto* child = static_cast<const GumboNode*>(children.data[step.next++]);
    switch (child->type) {
      case GUMBO_NODE_TEXT:
      case GUMBO_NODE_CDATA:
        sink.add(child->v.text.text);
        break;
      case GUMBO_NODE_WHITESPACE:
        sink.space();
        break;
      case GUMBO_NODE_ELEMENT: {
        const GumboElement& element = child->v.element;
        if (element.tag == GUMBO_TAG_HEAD) readHead(child, sink, document);
        // A <title> outside the head (gumbo moves none there) still names the document.
        if (element.tag == GUMBO_TAG_TITLE && element.tag_namespace == GUMBO_NAMESPACE_HTML) {
          setTitle(document, childText(element));
          break;
        }
        if (isSkipped(element.tag)) break;
        if (isBlock(element.tag)) sink.separate();
        stack.push_back({child, 0});
        break;
      }
      default:  // comments and templates
        break;
    }
  }
}

// The charset a page names in its first 1024 bytes ("<meta charset=...>", or the content type's
// "charset=" of a <meta http-equiv>), as browsers look for it before they parse; "" for none.
std::string_view charsetNamed(std::string_view html) {
  const std::string_view start = html.substr(0, 1024);
  for (size_t at = 0; at + 8 < start.size(); ++at) {
    if (::strncasecmp(start.data() + at, "charset", 7) != 0) continue;
    size_t i = at + 7;
    while (i < start.size() && std::isspace(static_cast<unsigned char>(start[i]))) ++i;
    if (i >= start.size() || start[i] != '=') continue;
    ++i;
    while (i < start.size() && (std::isspace(static_cast<unsigned char>(start[i])) ||
                                start[i] == '"' || start[i] == '\''))
      ++i;
    size_t end = i;
    while (end < start.size() &&
           (std::isalnum(static_cast<unsigned char>(start[end])) ||
            std::string_view("-_.:").find(start[end]) != std::string_view::npos))
      ++end;
    if (end > i) return start.substr(i, end - i);
  }
  return {};
}

}  // namespace

bool nestsShallowly(std::string_view html) {
  std::vector<uint64_t> open;
  std::unordered_map<uint64_t, uint32_t> openCount;
  const uint64_t svg = nameHash("svg"), math = nameHash("math");
  uint64_t cost = 0;
  size_t i = 0;
  while ((i = html.find('<', i)) != std::string_view::npos) {
    ++i;
    if (html.substr(i, 3) == "!--") {
      i = html.find("-->", i + 3);
      if (i == std::string_view::npos) break;
      continue;
    }
    const bool closing = i < html.size() && html[i] == '/';
    if (closing) ++i;
    size_t end = i;
    while (end < html.size() && (std::isalnum(static_cast<unsigned char>(html[end])) ||
                                 html[end] == '-' || html[end] == ':'))
      ++end;
    if (end == i || !std::isalpha(static_cast<unsigned char>(html[i]))) continue;
    const std::string_view name = html.substr(i, end - i);
    const uint64_t hash = nameHash(name);
    i = end;
    if (closing) {
      auto found = openCount.find(hash);
      if (found == openCount.end() || found->second == 0) continue;
      // Closes back to the element, as a parser does for a misnested end tag.
      while (!open.empty()) {
        const uint64_t top = open.back();
        open.pop_back();
        --openCount[top];
        if (top == hash) break;
      }
      continue;
    }
    if (holdsRawText(name)) {
      // Up to "</name"; an element never closed runs to the end of the document.
      std::string closer = "</" + std::string(name);
      size_t at = i;
      while ((at = html.find("</", at)) != std::string_view::npos &&
             (html.size() - at < closer.size() ||
              ::strncasecmp(html.data() + at, closer.data(), closer.size()) != 0))
        at += 2;
      if (at == std::string_view::npos) break;
      i = at;
      continue;
    }
    if (nestsNothing(name)) continue;
    const size_t tagEnd = html.find('>', i);
    const bool foreign = openCount[svg] > 0 || openCount[math] > 0 || hash == svg || hash == math;
    // In SVG and MathML "/>" ends an element at once; in HTML it means nothing.
    if (foreign && tagEnd != std::string_view::npos && tagEnd > 0 && html[tagEnd - 1] == '/')
      continue;
    open.push_back(hash);
    ++openCount[hash];
    cost += open.size();
    if (open.size() > kMaxHtmlDepth || cost > kMaxNestingCost) return false;
  }
  return true;
}

bool readHtmlText(std::string_view html, TextSink& sink, DocumentText& document) {
  if (!nestsShallowly(html)) return false;
  GumboOptions options = kGumboDefaultOptions;
  // Parse errors are kept in a list that a broken page could fill without end; none is needed.
  options.max_errors = 0;
  GumboOutput* output = gumbo_parse_with_options(&options, html.data(), html.size());
  if (output == nullptr) return false;
  walkText(output->document, sink, document);
  gumbo_destroy_output(&options, output);
  return true;
}

ReadOutcome readHtml(std::string&& bytes, const ReadLimits& limits) {
  const std::string_view named = charsetNamed(bytes);
  const std::string charset(named);  // the bytes it points into are about to move
  const std::string html = decodeText(std::move(bytes), htmlBytesFor(limits), charset);
  ReadOutcome outcome;
  TextSink sink(limits.maxTextBytes);
  if (!readHtmlText(html, sink, outcome.document))
    return reasons::failed(reasons::kNestedTooDeeply);
  outcome.status = ReadStatus::read;
  outcome.document.text = sink.take();
  return outcome;
}

}  // namespace vantle::app::content
