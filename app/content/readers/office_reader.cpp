// OpenDocument (content.xml and meta.xml) and Office Open XML (the word, xl and ppt parts and
// docProps/core.xml). In both, the text is in the runs of paragraphs: the rules name the
// elements that hold it and those that end a block. Office Open XML keeps a text box twice, as
// the drawing and as its fallback for older readers; the fallback is skipped.
#include "app/content/readers/office_reader.hpp"

#include <algorithm>
#include <cctype>

#include "app/content/readers/document_fields.hpp"
#include "app/content/readers/zip_document.hpp"

namespace vantle::app::content {
namespace {

// OpenDocument puts characters straight into paragraphs and spans, with no dedicated run element
// to name, so textElements stays empty. Deleted passages are kept under tracked-changes and must
// not come back as text.
const XmlTextRules kOpenDocumentRules{
    .textElements = {},
    .blockElements = {"p", "h", "list-item", "table-cell"},
    .spaceElements = {"s", "tab", "line-break"},
    .skipElements = {"tracked-changes"},
};
// Runs are in none of these lists, so a word split over two runs ("Hel" and "lo") stays whole.
// instrText holds field codes and delText holds deleted revisions, neither of which a reader sees
// on the page.
const XmlTextRules kWordRules{
    .textElements = {"t"},
    .blockElements = {"p", "tc"},
    .spaceElements = {"tab", "br", "cr"},
    .skipElements = {"Fallback", "instrText", "delText"},
};
const XmlTextRules kSharedStringsRules{
    .textElements = {"t"},
    .blockElements = {"si"},
    .spaceElements = {},
    .skipElements = {"rPh"},  // phonetic readings, beside the text they read
};
// Only strings written inline in a cell are taken. Numbers and shared-string indexes sit in "v",
// which is not listed, so they stay out of the text.
const XmlTextRules kSheetRules{
    .textElements = {"t"},
    .blockElements = {"is"},
    .spaceElements = {},
    .skipElements = {"rPh", "f"},
};
const XmlTextRules kSlideRules{
    .textElements = {"t"},
    .blockElements = {"p"},
    .spaceElements = {"br", "tab"},
    .skipElements = {"Fallback"},
};

// The members named `prefix` N `suffix`, by N: slide2 before slide10.
std::vector<std::string> numbered(const ZipArchive& archive, std::string_view prefix,
                                  std::string_view suffix) {
  std::vector<std::pair<uint64_t, std::string>> found;
  for (const std::string& name : archive.names()) {
    // The length test keeps the subtraction below from wrapping when prefix and suffix overlap in
    // a short name.
    if (!name.starts_with(prefix) || !name.ends_with(suffix) ||
        name.size() < prefix.size() + suffix.size())
      continue;
    const std::string_view middle =
        std::string_view(name).substr(prefix.size(), name.size() - prefix.size() - suffix.size());
    uint64_t number = 0;
    // At most nine digits are accepted, so the number cannot overflow. The loop still runs over a
    // rejected middle, but its result is then dropped: "slide10.xml" gives 10, "slideA.xml"
    // nothing.
    bool digits = !middle.empty() && middle.size() < 10;
    for (char c : middle) {
      if (!std::isdigit(static_cast<unsigned char>(c))) digits = false;
      number = number * 10 + static_cast<uint64_t>(c - '0');
    }
    if (digits) found.emplace_back(number, name);
  }
  // Pairs sort by number first, then by name, so the order is fixed even for "slide2" and
  // "slide02".
  std::sort(found.begin(), found.end());
  std::vector<std::string> names;
  names.reserve(found.size());
  for (auto& [number, name] : found) names.push_back(std::move(name));
  return names;
}

bool addNumbered(ZipArchive& archive, std::string_view prefix, std::string_view suffix,
                 const XmlTextRules& rules, TextSink& sink) {
  for (const std::string& name : numbered(archive, prefix, suffix)) {
    // A full sink ends the loop but counts as success: the text is cut short, not failed.
    if (sink.full()) break;
    if (!addXmlPart(archive, name, rules, sink)) return false;
  }
  return true;
}

}  // namespace

std::optional<pugi::xml_document> readXmlPart(ZipArchive& archive, std::string_view name,
                                              std::string& storage) {
  auto bytes = archive.read(name, archive.limits().maxUnpackedBytes / 8);
  if (!bytes) return std::nullopt;
  // The bytes must be in the caller's storage before parsing, because the tree points into them.
  // Callers declare storage ahead of the document so that it is destroyed after it.
  storage = std::move(*bytes);
  return parseXml(storage);
}

bool addXmlPart(ZipArchive& archive, std::string_view name, const XmlTextRules& rules,
                TextSink& sink) {
  // readXmlPart gives nullopt both for an absent part and for an unreadable one, so absence has to
  // be ruled out first.
  if (!archive.has(name)) return true;
  std::string storage;
  auto part = readXmlPart(archive, name, storage);
  if (!part) return false;
  collectXmlText(*part, rules, sink);
  sink.separate();
  return true;
}

bool takeMetadata(const pugi::xml_node& element, const MetadataNames& names,
                  DocumentText& document) {
  const std::string_view name = localName(element.name());
  if (name == names.title) {
    setTitle(document, textOf(element));
  } else if (std::find(names.authors.begin(), names.authors.end(), name) != names.authors.end()) {
    addField(document.authors, textOf(element));
  } else if (name == names.keywords) {
    addKeywords(document.keywords, textOf(element));
  } else {
    return false;
  }
  return true;
}

void readMetadataPart(ZipArchive& archive, std::string_view name, const MetadataNames& names,
                      DocumentText& document) {
  std::string storage;
  auto part = readXmlPart(archive, name, storage);
  // Metadata is optional: a part that cannot be read leaves the fields as they were and does not
  // fail the document.
  if (!part) return;
  forEachElement(*part,
                 [&](const pugi::xml_node& element) { takeMetadata(element, names, document); });
}

bool encryptedOpenDocument(ZipArchive& archive) {
  std::string storage;
  auto manifest = readXmlPart(archive, "META-INF/manifest.xml", storage);
  if (!manifest) return false;
  bool encrypted = false;
  forEachElement(*manifest, [&](const pugi::xml_node& entry) {
    if (localName(entry.name()) != "file-entry") return;
    for (const pugi::xml_attribute& attribute : entry.attributes()) {
      // Only encryption of content.xml counts, since that is where the text is. The flag is never
      // cleared, so the order of entries does not matter.
      if (localName(attribute.name()) == "full-path" &&
          std::string_view(attribute.value()) == "content.xml" &&
          findElement(entry, "encryption-data"))
        encrypted = true;
    }
  });
  return encrypted;
}

bool readOpenDocument(ZipArchive& archive, TextSink& sink, DocumentText& document) {
  {
    // This inner scope frees the content tree and its bytes before meta.xml is parsed, so the two
    // are never in memory together.
    std::string storage;
    auto content = readXmlPart(archive, "content.xml", storage);
    if (!content) return false;
    const pugi::xml_node body = findElement(*content, "body");
    // Starting at the body leaves out the style and font declarations beside it; without a body
    // the whole part is walked.
    collectXmlText(body ? body : *content, kOpenDocumentRules, sink);
  }
  // OpenDocument has one keyword element per keyword, where Office Open XML has a single keywords
  // element holding a list.
  readMetadataPart(archive, "meta.xml", {"title", {"initial-creator", "creator"}, "keyword"},
                   document);
  return true;
}

bool readOfficeOpenXml(ZipArchive& archive, TextSink& sink, DocumentText& document) {
  readMetadataPart(archive, "docProps/core.xml", {"title", {"creator"}, "keywords"}, document);
  // The main part present decides the kind, and it is tested in this order: document, workbook,
  // then slides.
  if (archive.has("word/document.xml")) {
    // The body goes first, so it has first claim on the sink's limit. The chain stops at the first
    // part that is there but does not read, and the whole document then fails.
    return addXmlPart(archive, "word/document.xml", kWordRules, sink) &&
           addNumbered(archive, "word/header", ".xml", kWordRules, sink) &&
           addNumbered(archive, "word/footer", ".xml", kWordRules, sink) &&
           addXmlPart(archive, "word/footnotes.xml", kWordRules, sink) &&
           addXmlPart(archive, "word/endnotes.xml", kWordRules, sink);
  }
  if (archive.has("xl/workbook.xml")) {
    // Shared strings come out in table order, once each, not in the order or number of the cells
    // that use them.
    return addXmlPart(archive, "xl/sharedStrings.xml", kSharedStringsRules, sink) &&
           addNumbered(archive, "xl/worksheets/sheet", ".xml", kSheetRules, sink);
  }
  // Slides are the fallback, with no main part tested: a package without any gives no text and
  // still returns true.
  return addNumbered(archive, "ppt/slides/slide", ".xml", kSlideRules, sink);
}

}  // namespace vantle::app::content
