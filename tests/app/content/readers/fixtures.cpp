// How each fixture is written.
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"  // exiv2 0.27's std::auto_ptr

#include "tests/app/content/readers/fixtures.hpp"

#include <sys/mman.h>
#include <taglib/flacfile.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/tbytevectorstream.h>
#include <taglib/tpropertymap.h>
#include <taglib/xiphcomment.h>
#include <unistd.h>
#include <zip.h>

#include <exiv2/exiv2.hpp>
#include <stdexcept>

namespace vantle::app::content::fixtures {

// Puts the bytes in a file that lives in memory and that fstat reports as a regular one, so the
// readers treat it like a file on disk. Writing leaves the descriptor's position at the end, so it
// suits reads that name their offset, as readFileBytes does.
MemoryFile::MemoryFile(std::string_view bytes) : fd_(::memfd_create("fixture", MFD_CLOEXEC)) {
  if (fd_ < 0) throw std::runtime_error("memfd_create failed");
  size_t done = 0;
  while (done < bytes.size()) {
    // A write may take fewer bytes than it was given, so each turn goes on from `done`. Zero
    // counts as a failure, or the loop could turn for ever. With no bytes the loop is not entered
    // and the file stays empty.
    const ssize_t wrote = ::write(fd_, bytes.data() + done, bytes.size() - done);
    if (wrote <= 0) throw std::runtime_error("write failed");
    done += static_cast<size_t>(wrote);
  }
}

MemoryFile::~MemoryFile() { ::close(fd_); }

// The outcome is complete before the MemoryFile goes out of scope and closes the descriptor, so
// the file is open for the whole read.
ReadOutcome readBytes(std::string_view bytes, std::string_view name, const ReadLimits& limits) {
  MemoryFile file(bytes);
  return readDocument(file.fd(), name, limits);
}

std::string zipOf(const Members& members, bool storeFirst) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
  // The archive takes over one reference to the buffer and gives it up when it is closed. This
  // second reference keeps the buffer alive so that the finished bytes can be read from it
  // afterwards; zip_source_free below releases it.
  zip_source_keep(buffer);
  // ZIP_TRUNCATE starts a new archive whatever the source holds, so the empty buffer is not parsed
  // as an existing zip.
  zip_t* archive = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
  if (archive == nullptr) throw std::runtime_error("zip_open_from_source failed");
  for (size_t i = 0; i < members.size(); ++i) {
    const auto& [name, content] = members[i];
    // The last argument, 0, says that libzip does not own the bytes. It keeps a pointer to them
    // and reads them in zip_close, so `members` must stay unchanged until then. Once zip_file_add
    // succeeds, the source belongs to the archive.
    zip_source_t* source = zip_source_buffer(archive, content.data(), content.size(), 0);
    const zip_int64_t index = zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8);
    if (index < 0) throw std::runtime_error("zip_file_add failed");
    // OpenDocument and EPUB want their "mimetype" member first and uncompressed, so that a file's
    // type can be told from its opening bytes. Their callers pass storeFirst and list that member
    // first.
    zip_set_file_compression(archive, static_cast<zip_uint64_t>(index),
                             i == 0 && storeFirst ? ZIP_CM_STORE : ZIP_CM_DEFLATE, 0);
  }
  // The members are compressed and written only here, so the buffer has no archive to read before
  // this call. `archive` may not be used after it.
  if (zip_close(archive) != 0) throw std::runtime_error("zip_close failed");
  zip_source_open(buffer);
  // The size is found by going to the end and asking for the position. The way back to 0 is
  // needed, or the read below would start at the end and get nothing.
  zip_source_seek(buffer, 0, SEEK_END);
  std::string bytes(static_cast<size_t>(zip_source_tell(buffer)), '\0');
  zip_source_seek(buffer, 0, SEEK_SET);
  zip_source_read(buffer, bytes.data(), bytes.size());
  zip_source_close(buffer);
  zip_source_free(buffer);
  zip_error_fini(&error);
  return bytes;
}

std::string openDocument(std::string_view bodyXml, std::string_view metaXml) {
  // The body goes in as it is, unescaped, and may use the office, text and table prefixes declared
  // here. The word "Ignored" sits in the styles, outside office:body, so a reader that took all
  // the text of the part would give itself away.
  const std::string content =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
      "<office:document-content xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\""
      " xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\""
      " xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\">"
      "<office:automatic-styles><style:style xmlns:style=\"s\">Ignored</style:style>"
      "</office:automatic-styles><office:body><office:text>" +
      std::string(bodyXml) + "</office:text></office:body></office:document-content>";
  const std::string meta =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
      "<office:document-meta xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\""
      " xmlns:dc=\"http://purl.org/dc/elements/1.1/\""
      " xmlns:meta=\"urn:oasis:names:tc:opendocument:xmlns:meta:1.0\"><office:meta>" +
      std::string(metaXml) + "</office:meta></office:document-meta>";
  // "mimetype" has to stay first in this list, because `true` stores whichever member comes first.
  return zipOf({{"mimetype", "application/vnd.oasis.opendocument.text"},
                {"content.xml", content},
                {"meta.xml", meta},
                {"META-INF/manifest.xml", "<manifest:manifest xmlns:manifest=\"m\"/>"}},
               true);
}

namespace {

// The leading space lets it follow directly after an element's name.
constexpr std::string_view kWordNamespace =
    " xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"";

std::string coreProperties(std::string_view coreXml) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><cp:coreProperties"
         " xmlns:cp=\"http://schemas.openxmlformats.org/package/2006/metadata/core-properties\""
         " xmlns:dc=\"http://purl.org/dc/elements/1.1/\">" +
         std::string(coreXml) + "</cp:coreProperties>";
}

// `root` is given without its prefix: "hdr" gives a <w:hdr> element around `inner`, with the
// namespace declared on it. `inner` can then use w: but no other prefix unless it declares it.
std::string wordPart(std::string_view root, std::string_view inner) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><w:" + std::string(root) +
         std::string(kWordNamespace) + ">" + std::string(inner) + "</w:" + std::string(root) + ">";
}

}  // namespace

// Each document carries the same header, footer and footnote whatever the arguments, so a test
// that compares the whole text has to count them in.
std::string wordDocument(std::string_view bodyXml, std::string_view coreXml) {
  return zipOf({
      {"[Content_Types].xml", "<Types/>"},
      {"docProps/core.xml", coreProperties(coreXml)},
      {"word/document.xml", wordPart("document", "<w:body>" + std::string(bodyXml) + "</w:body>")},
      {"word/header1.xml", wordPart("hdr", "<w:p><w:r><w:t>Running header</w:t></w:r></w:p>")},
      {"word/footer1.xml", wordPart("ftr", "<w:p><w:r><w:t>Page footer</w:t></w:r></w:p>")},
      {"word/footnotes.xml",
       wordPart("footnotes",
                "<w:footnote><w:p><w:r><w:t>A footnote</w:t></w:r></w:p></w:footnote>")},
  });
}

std::string workbook(const std::vector<std::string>& strings, std::string_view inlineString) {
  std::string shared =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><sst xmlns=\"http://schemas.openxmlformats.org/"
      "spreadsheetml/2006/main\">";
  // The strings are not escaped, so a caller who wants & or < has to write it as an entity.
  for (const std::string& text : strings) shared += "<si><t>" + text + "</t></si>";
  shared += "</sst>";
  // Three kinds of cell: A1 holds the index 0 into the shared strings, B1 a plain number, C1 its
  // text in place. With no `strings`, A1 would point at nothing; strings after the first are in
  // the table with no cell that uses them.
  const std::string sheet =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><worksheet xmlns=\"http://schemas.openxmlformats."
      "org/spreadsheetml/2006/main\"><sheetData><row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c>"
      "<c r=\"B1\"><v>42</v></c><c r=\"C1\" t=\"inlineStr\"><is><t>" +
      std::string(inlineString) + "</t></is></c></row></sheetData></worksheet>";
  return zipOf({{"[Content_Types].xml", "<Types/>"},
                {"xl/workbook.xml", "<workbook/>"},
                {"xl/sharedStrings.xml", shared},
                {"xl/worksheets/sheet1.xml", sheet}});
}

std::string presentation(const std::vector<std::string>& slides, std::string_view coreXml) {
  Members members{{"[Content_Types].xml", "<Types/>"},
                  {"ppt/presentation.xml", "<p:presentation xmlns:p=\"p\"/>"},
                  {"docProps/core.xml", coreProperties(coreXml)}};
  // The slides are written last first: three slides lie in the archive as slide3, slide2, slide1,
  // so a reader that went by the archive's order would give them backwards. The count stops at 1
  // and indexes with i - 1, because an unsigned i can't go below 0.
  for (size_t i = slides.size(); i > 0; --i) {
    members.emplace_back(
        "ppt/slides/slide" + std::to_string(i) + ".xml",
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><p:sld xmlns:p=\"p\" xmlns:a=\"a\"><p:cSld>"
        "<p:spTree><p:sp><p:txBody><a:p><a:r><a:t>" +
            slides[i - 1] + "</a:t></a:r></a:p></p:txBody></p:sp></p:spTree></p:cSld></p:sld>");
  }
  return zipOf(members);
}

std::string epub(std::string_view metadataXml, const std::vector<std::string>& chapters) {
  std::string manifest, spine;
  Members members{
      {"mimetype", "application/epub+zip"},
      {"META-INF/container.xml",
       "<?xml version=\"1.0\"?><container version=\"1.0\" xmlns=\"urn:oasis:names:tc:"
       "opendocument:xmlns:container\"><rootfiles><rootfile full-path=\"OEBPS/content.opf\""
       " media-type=\"application/oebps-package+xml\"/></rootfiles></container>"}};
  for (size_t i = 0; i < chapters.size(); ++i) {
    const std::string id = std::string("c").append(std::to_string(i + 1));
    // The second chapter sits in a folder of its own, named with an escape.
    const std::string href = i == 1 ? "text/chapter%20" + id + ".xhtml" : id + ".xhtml";
    // The member's name has a real space where the href has %20, and the href is relative to the
    // package file's folder. For the second chapter "text/chapter%20c2.xhtml" has to lead to
    // "OEBPS/text/chapter c2.xhtml", so a reader must both decode it and join it to "OEBPS/".
    const std::string member =
        i == 1 ? "OEBPS/text/chapter " + id + ".xhtml" : "OEBPS/" + id + ".xhtml";
    manifest +=
        "<item id=\"" + id + "\" href=\"" + href + "\" media-type=\"application/xhtml+xml\"/>";
    // The spine gives the reading order and names chapters by their manifest id, so the same `id`
    // has to go into both.
    spine += "<itemref idref=\"" + id + "\"/>";
    members.emplace_back(member,
                         "<?xml version=\"1.0\" encoding=\"UTF-8\"?><html xmlns=\"http://www.w3."
                         "org/1999/xhtml\"><head><title>Chapter title</title></head><body>" +
                             chapters[i] + "</body></html>");
  }
  // The package file can be added only after the loop, when the manifest and the spine are
  // complete. A reader finds it by the path in container.xml, not by its place in the archive.
  members.emplace_back(
      "OEBPS/content.opf",
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><package xmlns=\"http://www.idpf.org/2007/opf\""
      " version=\"3.0\"><metadata xmlns:dc=\"http://purl.org/dc/elements/1.1/\">" +
          std::string(metadataXml) + "</metadata><manifest>" + manifest + "</manifest><spine>" +
          spine + "</spine></package>");
  return zipOf(members, true);
}

namespace {

// Writes `objects` (each "N 0 obj ... endobj" without its number) with a cross-reference table
// and a trailer whose extra entries are `trailerExtra`.
std::string pdfFile(const std::vector<std::string>& objects, std::string_view trailerExtra) {
  std::string file = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
  std::vector<size_t> offsets;
  for (size_t i = 0; i < objects.size(); ++i) {
    // The offset is taken before the object is added, so it points at the object's number. The
    // first one is 15, the length of the two header lines.
    offsets.push_back(file.size());
    file += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const size_t xref = file.size();
  // The table has one entry more than there are objects, because entry 0 is reserved as the head
  // of the free list. That is why /Size is also one more.
  file += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (size_t offset : offsets) {
    char line[32];
    // An entry must be exactly 20 bytes, since readers find one by multiplying its number; the
    // space before the newline is part of that. Offset 15 gives "0000000015 00000 n " and the
    // newline.
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
    file += line;
  }
  // The root is fixed as object 1, so the callers have to put the catalog first in `objects`.
  file += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R " +
          std::string(trailerExtra) + " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return file;
}

}  // namespace

// pdfFile numbers objects by their place in the list, while the references here are written out as
// numbers. An object put in before the pages would shift the 5 and 6 that the page numbers are
// counted from.
std::string pdf(const std::vector<std::string>& pages, const PdfInfo& info) {
  // 1 catalog, 2 pages, 3 font, 4 info, then a page and its content for each page.
  std::string kids;
  // Pages take the odd numbers from 5 and their contents the even ones from 6. Two pages give "5 0
  // R 7 0 R ".
  for (size_t i = 0; i < pages.size(); ++i) kids += std::to_string(5 + 2 * i) + " 0 R ";
  // The info values go in as they are, so each must be a whole PDF string with its own delimiters,
  // such as (Title) or a hex string in angle brackets.
  std::vector<std::string> objects{
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages.size()) + " >>",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
      "<< /Title " + info.title + " /Author " + info.author + " /Keywords " + info.keywords +
          " >>"};
  for (size_t i = 0; i < pages.size(); ++i) {
    objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents " +
                      std::to_string(6 + 2 * i) + " 0 R /Resources << /Font << /F1 3 0 R >> >> >>");
    // The text becomes a literal string in parentheses without escaping, so a caller has to escape
    // a backslash or an unpaired parenthesis.
    const std::string stream = "BT /F1 24 Tf 72 700 Td (" + pages[i] + ") Tj ET";
    // /Length counts the stream's own bytes, not the newlines that set it off from its keywords.
    objects.push_back("<< /Length " + std::to_string(stream.size()) + " >>\nstream\n" + stream +
                      "\nendstream");
  }
  return pdfFile(objects, "/Info 4 0 R");
}

std::string encryptedPdf() {
  const std::string key(64, 'A');  // hex for 32 bytes that no password's key gives
  // The /ID in the trailer goes into the key that the standard handler derives, so the encrypted
  // file has one. The page has no contents, so there is no text here to find.
  return pdfFile({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                  "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>",
                  "<< /Filter /Standard /V 1 /R 2 /O <" + key + "> /U <" + key + "> /P -4 >>"},
                 "/Encrypt 4 0 R /ID [<00112233445566778899AABBCCDDEEFF> "
                 "<00112233445566778899AABBCCDDEEFF>]");
}

namespace {

void setProperties(TagLib::File& file, const AudioTags& tags) {
  TagLib::PropertyMap properties;
  // An empty value leaves its key out, so the file has no such tag rather than an empty one. UTF8
  // is named because TagLib otherwise takes a std::string as Latin-1, and é would come out as two
  // letters.
  const auto set = [&](const char* key, const std::string& value) {
    if (!value.empty()) properties.replace(key, TagLib::String(value, TagLib::String::UTF8));
  };
  set("TITLE", tags.title);
  set("ARTIST", tags.artist);
  set("ALBUMARTIST", tags.albumArtist);
  set("ALBUM", tags.album);
  set("COMMENT", tags.comment);
  set("GENRE", tags.genre);
  // The keys are TagLib's names, common to the formats: it turns them into ID3v2 frames for MPEG
  // and Vorbis comments for FLAC. This changes the tags in memory only; the caller still has to
  // save.
  file.setProperties(properties);
}

std::string bytesOf(TagLib::ByteVectorStream& stream) {
  const TagLib::ByteVector* data = stream.data();
  // The copy goes by size because the data holds zero bytes, and it is the caller's own once the
  // stream is gone.
  return std::string(data->data(), data->size());
}

}  // namespace

std::string mp3(const AudioTags& tags) {
  // MPEG-1 layer III, 128 kbit/s, 44.1 kHz: 417-byte frames.
  std::string frames;
  // The frame length is 144 * 128000 / 44100, which is 417.96, cut to 417 as the frame has no
  // padding. The next header has to begin exactly there, so that the frames follow on from one
  // another; the zeros after each header are silent filler.
  for (int i = 0; i < 8; ++i) {
    std::string frame(417, '\0');
    frame[0] = '\xFF', frame[1] = '\xFB', frame[2] = '\x90', frame[3] = '\x64';
    frames += frame;
  }
  // The stream is declared before the file that works on it, so it is destroyed after it. Saving
  // changes the stream's bytes, and no file on disk is involved.
  TagLib::ByteVectorStream stream(
      TagLib::ByteVector(frames.data(), static_cast<unsigned>(frames.size())));
  TagLib::MPEG::File file(&stream, TagLib::ID3v2::FrameFactory::instance());
  if (!file.isValid()) throw std::runtime_error("taglib refuses the MPEG frames");
  setProperties(file, tags);
  // The ID3v2 tag alone is asked for. The older ID3v1 has room for just 30 characters of a title.
  file.save(TagLib::MPEG::File::ID3v2);
  return bytesOf(stream);
}

std::string flac(const AudioTags& tags) {
  // "fLaC", then the last metadata block: STREAMINFO, 34 bytes (4096-sample blocks, 44.1 kHz,
  // two channels, 16 bits, no samples, no checksum).
  std::string header("fLaC\x80\x00\x00\x22\x10\x00\x10\x00", 12);
  // The smallest and largest frame size, three bytes each, where 0 means unknown.
  header += std::string(6, '\0');
  // Sample rate in 20 bits, channels less one in 3, bits per sample less one in 5, and 36 bits of
  // sample count, left at 0. So two channels are written as 1 and 16 bits as 15.
  const uint64_t packed = (uint64_t{44100} << 44) | (uint64_t{1} << 41) | (uint64_t{15} << 36);
  // The highest byte goes first, as FLAC wants, whatever the machine's own order. The eight bytes
  // begin 0A C4 42 F0.
  for (int shift = 56; shift >= 0; shift -= 8) header.push_back(static_cast<char>(packed >> shift));
  // The checksum's 16 bytes close the block: 4 + 6 + 8 + 16 makes the 34 that the header announces
  // as \x22.
  header += std::string(16, '\0');
  TagLib::ByteVectorStream stream(
      TagLib::ByteVector(header.data(), static_cast<unsigned>(header.size())));
  TagLib::FLAC::File file(&stream, TagLib::ID3v2::FrameFactory::instance());
  if (!file.isValid()) throw std::runtime_error("taglib refuses the FLAC header");
  setProperties(file, tags);
  file.save();
  return bytesOf(stream);
}

namespace {

// With null `tags` nothing is set or written, which gives an image without metadata of ours.
std::string blankJpegWith(const ImageTags* tags) {
  Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::create(Exiv2::ImageType::jpeg);
  if (tags != nullptr) {
    Exiv2::ExifData& exif = image->exifData();
    if (!tags->artist.empty()) exif["Exif.Image.Artist"] = tags->artist;
    if (!tags->exifDescription.empty()) exif["Exif.Image.ImageDescription"] = tags->exifDescription;
    Exiv2::XmpData& xmp = image->xmpData();
    // Exiv2 takes the leading "lang=x-default" as the entry's language and not as part of the
    // text.
    if (!tags->title.empty()) xmp["Xmp.dc.title"] = "lang=x-default " + tags->title;
    if (!tags->description.empty())
      xmp["Xmp.dc.description"] = "lang=x-default " + tags->description;
    const auto addList = [&](const char* key, Exiv2::TypeId type,
                             const std::vector<std::string>& values) {
      if (values.empty()) return;
      Exiv2::Value::AutoPtr value = Exiv2::Value::create(type);
      // On a list value, read adds an item and keeps those before it, so one value gathers them
      // all. The add below stores a copy, so `value` may be freed when the lambda ends.
      for (const std::string& item : values) value->read(item);
      xmp.add(Exiv2::XmpKey(key), value.get());
    };
    // The check is needed because a list holding one empty name is not an empty list, and addList
    // would write it.
    if (!tags->creator.empty()) addList("Xmp.dc.creator", Exiv2::xmpSeq, {tags->creator});
    addList("Xmp.dc.subject", Exiv2::xmpBag, tags->subjects);
    Exiv2::IptcData& iptc = image->iptcData();
    for (const std::string& keyword : tags->iptcKeywords) {
      Exiv2::StringValue value(keyword);
      // IPTC repeats the field for each keyword, so each is added as an entry of its own;
      // assigning by key would replace the one before.
      iptc.add(Exiv2::IptcKey("Iptc.Application2.Keywords"), &value);
    }
    image->writeMetadata();
  }
  Exiv2::BasicIo& io = image->io();
  io.open();
  Exiv2::DataBuf data = io.read(static_cast<long>(io.size()));
  io.close();
  return std::string(reinterpret_cast<const char*>(data.pData_), static_cast<size_t>(data.size_));
}

// The marker byte has the kind in its high half and the count in its low half: three ASCII
// characters give 0x53. From 15 on the low half is F and the count follows as an integer object,
// so 600 gives 5F 11 02 58. Two bytes hold the count, so it may be at most 65535.
std::string plistLength(uint8_t kind, size_t count) {
  std::string bytes;
  if (count < 15) {
    bytes.push_back(static_cast<char>(kind << 4 | count));
  } else {
    bytes.push_back(static_cast<char>(kind << 4 | 0xF));
    bytes.push_back('\x11');  // a two-byte integer
    bytes.push_back(static_cast<char>(count >> 8));
    bytes.push_back(static_cast<char>(count & 0xFF));
  }
  return bytes;
}

}  // namespace

std::string jpeg(const ImageTags& tags) { return blankJpegWith(&tags); }
std::string plainJpeg() { return blankJpegWith(nullptr); }

std::string plistAscii(std::string_view text) {
  // The bytes are not checked to be ASCII, which lets a test put a byte such as 0xE9 under the
  // ASCII marker.
  return plistLength(0x5, text.size()) + std::string(text);
}

std::string plistUtf16(std::u16string_view text) {
  // The count is of 16-bit units, not of bytes or characters: a character outside the basic plane,
  // such as U+1D11E, counts as two.
  std::string bytes = plistLength(0x6, text.size());
  for (char16_t unit : text) {
    bytes.push_back(static_cast<char>(unit >> 8));
    bytes.push_back(static_cast<char>(unit & 0xFF));
  }
  return bytes;
}

namespace {

// A reference is an object's place in the list given to binaryPlist, high byte first. Its two
// bytes must agree with the reference size in the trailer there.
std::string references(const std::vector<uint16_t>& refs) {
  std::string bytes;
  for (uint16_t ref : refs) {
    bytes.push_back(static_cast<char>(ref >> 8));
    bytes.push_back(static_cast<char>(ref & 0xFF));
  }
  return bytes;
}

}  // namespace

std::string plistArray(const std::vector<uint16_t>& refs) {
  return plistLength(0xA, refs.size()) + references(refs);
}

std::string plistDict(const std::vector<uint16_t>& keys, const std::vector<uint16_t>& values) {
  // The count is of pairs and comes from the keys alone, so `values` must be as long as `keys`.
  // The keys all come first, then the values in the same order.
  return plistLength(0xD, keys.size()) + references(keys) + references(values);
}

std::string binaryPlist(const std::vector<std::string>& objects, uint16_t top) {
  std::string file = "bplist00";
  std::vector<size_t> offsets;
  for (const std::string& object : objects) {
    // An object's number is its place in `objects`; the first lies at offset 8, right after the
    // header.
    offsets.push_back(file.size());
    file += object;
  }
  const size_t table = file.size();
  for (size_t offset : offsets) {
    // Four bytes an offset, high byte first, as the trailer says; a change here needs the same
    // change there.
    for (int shift = 24; shift >= 0; shift -= 8) file.push_back(static_cast<char>(offset >> shift));
  }
  const auto be64 = [&](uint64_t value) {
    for (int shift = 56; shift >= 0; shift -= 8) file.push_back(static_cast<char>(value >> shift));
  };
  // The trailer is the file's last 32 bytes: these 6, the two sizes, then three numbers of 8 bytes
  // each. Readers find it by counting back from the end, so nothing may be written after it.
  file += std::string(6, '\0');
  file.push_back('\x04');  // offsets of four bytes
  file.push_back('\x02');  // references of two
  be64(objects.size());
  be64(top);
  be64(table);
  return file;
}

}  // namespace vantle::app::content::fixtures
