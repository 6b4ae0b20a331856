// The XML parts of office documents, shared by the OpenDocument, Office Open XML and EPUB
// readers: one part read from the archive, parsed and walked into the text.
#pragma once

#include <string_view>
#include <vector>

#include "app/content/readers/document_reader.hpp"
#include "app/content/readers/xml_text.hpp"
#include "app/content/readers/zip_archive.hpp"

namespace vantle::app::content {

// The member `name` parsed; nullopt when it is absent, past the budget or not XML. `storage`
// holds the bytes the document points into. pugixml's tree takes six to twelve times the bytes
// it parses, so a part may be no longer than an eighth of the unpacking limit: one longer counts
// as past the budget.
std::optional<pugi::xml_document> readXmlPart(ZipArchive& archive, std::string_view name,
                                              std::string& storage);

// Appends the text of part `name` by `rules`; false when the part is there but does not read.
// An absent part reads as nothing.
bool addXmlPart(ZipArchive& archive, std::string_view name, const XmlTextRules& rules,
                TextSink& sink);

// The local names of the elements that give a document's metadata in one vocabulary.
struct MetadataNames {
  std::string_view title;
  std::vector<std::string_view> authors;
  std::string_view keywords;  // split at commas and semicolons
};

// Takes `element`'s text into the title, authors or keywords when its name is among `names`;
// false when it is none of them.
bool takeMetadata(const pugi::xml_node& element, const MetadataNames& names,
                  DocumentText& document);

// Takes the metadata of every element of part `name`, when the archive holds it as XML.
void readMetadataPart(ZipArchive& archive, std::string_view name, const MetadataNames& names,
                      DocumentText& document);

}  // namespace vantle::app::content
