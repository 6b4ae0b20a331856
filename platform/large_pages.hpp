// Large pages for memory that is read all over, often.
//
// Arrays of some tens of megabytes read at scattered places, with pages of 4 KiB, miss the
// processor's table of pages about as often as its cache, and every such miss walks the page
// tables first. Pages of 2 MiB, which the kernel makes from the small
// ones on request (transparent huge pages), spare most of those walks.
#pragma once

#include <cstddef>

namespace vantle::platform {

// Asks the kernel to hold the 2 MiB pieces that lie wholly inside [data, data + bytes) in large
// pages, made now of the pages that are there (Linux 6.1 and later). The memory must be resident
// already; its content is unchanged, and what of it is later handed back is handed back as any
// other memory (the kernel splits a large page for that). Returns
// whether every such piece is now held in large pages: false where the kernel has them turned
// off, is older or could not make some (no free 2 MiB of memory), and for a range that holds no
// whole piece.
bool useLargePages(const void* data, size_t bytes);

}  // namespace vantle::platform
