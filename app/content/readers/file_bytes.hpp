// A document's bytes taken from its descriptor with pread: never by name, never past the size
// that fstat gave when the read began (a file that grows meanwhile is read to that size, one that
// shrinks to its new end), and never mapped, since a mapped file that shrinks faults the reader.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace vantle::app::content {

// Up to `count` bytes from `offset`, fewer where the file ends sooner; nullopt on a read error.
std::optional<std::string> readFileBytes(int fd, uint64_t offset, uint64_t count);

}  // namespace vantle::app::content
