// Binary property lists ("bplist00"): the strings they hold, in the order of the tree from its
// top object, dictionary keys left out (they name settings; the values are the content). XML
// property lists are text and go to the text reader.
#pragma once

#include <string_view>

#include "app/content/readers/document_reader.hpp"

namespace vantle::app::content {

ReadOutcome readBinaryPlist(std::string_view bytes, const ReadLimits& limits);

}  // namespace vantle::app::content
