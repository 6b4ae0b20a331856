// Audio files' tags through taglib, read from the descriptor: the title; the artist and album
// artist as authors; the album and comment as text; the genre as a keyword. A file without tags
// reads as an empty document.
#pragma once

#include <cstdint>
#include <string_view>

#include "app/content/readers/document_reader.hpp"

namespace vantle::app::content {

// `size` is the file's size when the read began; nothing past it is read.
ReadOutcome readAudio(int fd, uint64_t size, std::string_view name, const ReadLimits& limits);

}  // namespace vantle::app::content
