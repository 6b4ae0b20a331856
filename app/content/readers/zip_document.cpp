// What kind of document a zip is, and the outcome of reading it: a member past the budget fails
// the whole document (a bomb, or a document too large to index), a member that does not unpack
// or parse fails it as damaged.
#include "app/content/readers/zip_document.hpp"

#include "app/content/readers/read_reasons.hpp"
#include "app/content/readers/text_sink.hpp"

namespace vantle::app::content {
namespace {

enum class ZipKind { openDocument, officeOpenXml, epub, other };

ZipKind zipKind(ZipArchive& archive) {
  // The "mimetype" member comes first and is stored unpacked in OpenDocument files and EPUBs;
  // it is a few dozen bytes, and reading it counts against the budget like any other.
  if (archive.has("mimetype")) {
    if (auto mimetype = archive.read("mimetype")) {
      if (mimetype->starts_with("application/vnd.oasis.opendocument")) return ZipKind::openDocument;
      if (mimetype->starts_with("application/epub+zip")) return ZipKind::epub;
    }
  }
  if (archive.has("[Content_Types].xml") &&
      (archive.has("word/document.xml") || archive.has("xl/workbook.xml") ||
       archive.has("ppt/presentation.xml")))
    return ZipKind::officeOpenXml;
  if (archive.has("content.xml") && archive.has("META-INF/manifest.xml"))
    return ZipKind::openDocument;
  if (archive.has("META-INF/container.xml")) return ZipKind::epub;
  return ZipKind::other;
}

}  // namespace

ReadOutcome readZipDocument(std::string_view bytes, const ReadLimits& limits) {
  ZipArchive archive(bytes, limits);
  switch (archive.state()) {
    case ZipArchive::State::damaged:
      return reasons::failed(reasons::kDamaged);
    case ZipArchive::State::tooManyMembers:
      return reasons::failed(reasons::kTooManyMembers);
    case ZipArchive::State::open:
      break;
  }
  const ZipKind kind = zipKind(archive);
  if (kind == ZipKind::other) {
    if (archive.overBudget())
      return reasons::failed(reasons::unpacksTooMuch(limits.maxUnpackedBytes));
    return reasons::skipped(reasons::kArchive);
  }
  if (kind == ZipKind::openDocument && encryptedOpenDocument(archive))
    return reasons::failed(reasons::kEncrypted);
  ReadOutcome outcome;
  TextSink sink(limits.maxTextBytes);
  const bool read =
      kind == ZipKind::openDocument    ? readOpenDocument(archive, sink, outcome.document)
      : kind == ZipKind::officeOpenXml ? readOfficeOpenXml(archive, sink, outcome.document)
                                       : readEpub(archive, sink, outcome.document);
  if (archive.overBudget())
    return reasons::failed(reasons::unpacksTooMuch(limits.maxUnpackedBytes));
  if (!read) return reasons::failed(reasons::kDamaged);
  outcome.status = ReadStatus::read;
  outcome.document.text = sink.take();
  return outcome;
}

}  // namespace vantle::app::content
