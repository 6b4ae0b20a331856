// The documents the readers' tests read, written by the tests themselves: zips made with libzip,
// a PDF written out by hand, audio tagged by taglib, a JPEG given its metadata by exiv2, binary
// property lists put together object by object. The fuzz targets' seeds come from the same
// builders (write_seeds.cpp).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/content/readers/document_reader.hpp"

namespace vantle::app::content::fixtures {

// A memory file holding `bytes`, closed when it goes.
class MemoryFile {
 public:
  explicit MemoryFile(std::string_view bytes);
  ~MemoryFile();
  MemoryFile(const MemoryFile&) = delete;
  MemoryFile& operator=(const MemoryFile&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

// readDocument over a memory file holding `bytes`, named `name`.
ReadOutcome readBytes(std::string_view bytes, std::string_view name,
                      const ReadLimits& limits = ReadLimits{});

using Members = std::vector<std::pair<std::string, std::string>>;
// A zip of `members` in that order, each deflated but the first when `storeFirst` (as the
// "mimetype" member of OpenDocument files and EPUBs is).
std::string zipOf(const Members& members, bool storeFirst = false);

// An OpenDocument text whose body holds `bodyXml` (text:p elements and the like), with a meta.xml
// giving `metaXml` inside office:meta.
std::string openDocument(std::string_view bodyXml, std::string_view metaXml);
// A Word document whose body holds `bodyXml` (w:p elements), with a header, a footer, footnotes
// and core properties giving `coreXml` inside cp:coreProperties.
std::string wordDocument(std::string_view bodyXml, std::string_view coreXml);
// A workbook with shared strings `strings` (each an si) and one sheet with an inline string.
std::string workbook(const std::vector<std::string>& strings, std::string_view inlineString);
// A presentation of slides, each holding the a:t runs of `slides[i]`; written slide10 first to
// check the order.
std::string presentation(const std::vector<std::string>& slides, std::string_view coreXml);
// An EPUB whose package holds `metadataXml` and whose spine lists `chapters` (XHTML bodies).
std::string epub(std::string_view metadataXml, const std::vector<std::string>& chapters);

struct PdfInfo {
  // PDF string objects as they are written: "(literal)" or "<hex>".
  std::string title{}, author{}, keywords{};
};
// A PDF of one page per text, in Helvetica, with an Info dictionary.
std::string pdf(const std::vector<std::string>& pages, const PdfInfo& info);
// A PDF that needs a password: an /Encrypt dictionary whose user key no empty password opens.
std::string encryptedPdf();

struct AudioTags {
  std::string title{}, artist{}, albumArtist{}, album{}, comment{}, genre{};
};
// A few silent MPEG frames with an ID3v2 tag written by taglib.
std::string mp3(const AudioTags& tags);
// A FLAC stream's header with a Vorbis comment written by taglib.
std::string flac(const AudioTags& tags);

struct ImageTags {
  std::string title{}, creator{}, artist{}, description{}, exifDescription{};
  std::vector<std::string> iptcKeywords{}, subjects{};
};
// exiv2's blank JPEG with EXIF, XMP and IPTC metadata.
std::string jpeg(const ImageTags& tags);
// exiv2's blank JPEG, no metadata.
std::string plainJpeg();

// Binary property lists: each object encoded with two-byte references.
std::string plistAscii(std::string_view text);
std::string plistUtf16(std::u16string_view text);
std::string plistArray(const std::vector<uint16_t>& refs);
std::string plistDict(const std::vector<uint16_t>& keys, const std::vector<uint16_t>& values);
// The whole file: header, `objects`, offset table (four-byte offsets) and trailer.
std::string binaryPlist(const std::vector<std::string>& objects, uint16_t top);

}  // namespace vantle::app::content::fixtures
