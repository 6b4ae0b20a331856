// PDF documents through poppler-cpp, from memory: the text of every page in order, and the
// Info dictionary's Title, Author and Keywords.
#pragma once

#include <string_view>

#include "app/content/readers/document_reader.hpp"

namespace vantle::app::content {

// `bytes` is the whole file; poppler reads it in place, so it must outlive the call only.
ReadOutcome readPdf(std::string_view bytes, const ReadLimits& limits);

}  // namespace vantle::app::content
