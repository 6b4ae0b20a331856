// HTML documents through libgumbo: the text a browser would show (not scripts, styles or
// templates), the <title>, and the author, keywords and description of the <meta> tags. EPUB
// chapters, which are XHTML, go through the same walk.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "app/content/readers/document_reader.hpp"
#include "app/content/readers/text_sink.hpp"

namespace vantle::app::content {

// Whether HTML's elements nest shallowly enough to give to gumbo. Gumbo looks through its stack
// of open elements for nearly every tag and frees its tree recursively, so a document nested
// thousands deep costs it time in the square of its size and can overflow the stack. This
// estimates the nesting in one pass as a parser would (elements whose end tag may be left out,
// and void ones, do not nest; an end tag closes back to its element when that is open).
bool nestsShallowly(std::string_view html);

// Reads `html` (UTF-8) into `sink`, and the title and <meta> fields into `document`; false when
// it nests too deeply to parse (then nothing is read).
bool readHtmlText(std::string_view html, TextSink& sink, DocumentText& document);

// The HTML given to gumbo at most, the rest of a page left unread: its tree takes about thirty
// times the bytes it parses (8 MB of markup-dense HTML peaked at 250 MB), so this keeps it
// within the unpacking limit. With the default limits that is 8 MB, as much as the text kept.
inline uint64_t htmlBytesFor(const ReadLimits& limits) { return limits.maxUnpackedBytes / 32; }

// A whole HTML file, in any encoding (decoded as text files are).
ReadOutcome readHtml(std::string&& bytes, const ReadLimits& limits);

}  // namespace vantle::app::content
