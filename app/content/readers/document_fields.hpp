// The metadata fields that every reader fills the same way: titles, authors and keywords trimmed
// of white space, empty ones dropped, none twice, and keyword lists split where the document
// keeps several in one field.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "app/content/readers/document_reader.hpp"

namespace vantle::app::content {

// `value` without the white space around it.
std::string_view trimmed(std::string_view value);

// Adds `value`, trimmed, to `list` unless it is empty or there already.
void addField(std::vector<std::string>& list, std::string_view value);

// Adds each part of `value` split at commas and semicolons.
void addKeywords(std::vector<std::string>& keywords, std::string_view value);

// Sets the title when none is set yet and `value` is not empty once trimmed.
void setTitle(DocumentText& document, std::string_view value);

// Makes every field valid UTF-8, for whatever a reader let through.
void repairFields(DocumentText& document);

}  // namespace vantle::app::content
