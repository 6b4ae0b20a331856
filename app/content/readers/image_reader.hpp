// Images' metadata through exiv2, from memory: the title, the creators and artist as authors,
// the descriptions as text, and the IPTC keywords and XMP subjects as keywords. An image
// without metadata, or of a kind exiv2 does not know, reads as an empty document.
#pragma once

#include <string_view>

#include "app/content/readers/document_reader.hpp"

namespace vantle::app::content {

ReadOutcome readImage(std::string_view bytes, const ReadLimits& limits);

}  // namespace vantle::app::content
