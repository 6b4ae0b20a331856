// The dispatch: fstat first (a file too big is skipped unread), then the first bytes and the
// name say which reader gets the file (file_kind), and that reader reads no more of it than it
// needs: text up to what makes the text limit, the formats parsed from memory whole, audio tags
// through the descriptor. Whatever the reader returns leaves with every field valid UTF-8.
#include "app/content/readers/document_reader.hpp"

#include <sys/stat.h>

#include <algorithm>

#include "app/content/readers/audio_reader.hpp"
#include "app/content/readers/binary_plist.hpp"
#include "app/content/readers/document_fields.hpp"
#include "app/content/readers/file_bytes.hpp"
#include "app/content/readers/file_kind.hpp"
#include "app/content/readers/html_reader.hpp"
#include "app/content/readers/image_reader.hpp"
#include "app/content/readers/pdf_reader.hpp"
#include "app/content/readers/read_reasons.hpp"
#include "app/content/readers/text_decoder.hpp"
#include "app/content/readers/zip_document.hpp"

namespace vantle::app::content {
namespace {

ReadOutcome readKind(FileKind kind, int fd, uint64_t size, std::string_view head,
                     std::string_view name, const ReadLimits& limits) {
  switch (kind) {
    case FileKind::media:
      return reasons::skipped(reasons::kMedia);
    case FileKind::archive:
      return reasons::skipped(reasons::kArchive);
    case FileKind::binary:
      return reasons::skipped(reasons::kBinary);
    case FileKind::encryptedOffice:
      return reasons::failed(reasons::kEncrypted);
    case FileKind::audio:
      return readAudio(fd, size, name, limits);
    case FileKind::text:
    case FileKind::html: {
      const uint64_t wanted =
          kind == FileKind::text ? textBytesFor(head, limits.maxTextBytes) : htmlBytesFor(limits);
      auto bytes = readFileBytes(fd, 0, std::min(size, wanted));
      if (!bytes) return reasons::failed(reasons::kUnreadable);
      if (kind == FileKind::html) return readHtml(std::move(*bytes), limits);
      ReadOutcome outcome;
      outcome.status = ReadStatus::read;
      outcome.document.text = decodeText(std::move(*bytes), limits.maxTextBytes);
      return outcome;
    }
    case FileKind::pdf:
    case FileKind::zip:
    case FileKind::binaryPlist:
    case FileKind::image:
      break;
  }
  auto bytes = readFileBytes(fd, 0, size);
  if (!bytes) return reasons::failed(reasons::kUnreadable);
  switch (kind) {
    case FileKind::pdf:
      return readPdf(*bytes, limits);
    case FileKind::zip:
      return readZipDocument(*bytes, limits);
    case FileKind::binaryPlist:
      return readBinaryPlist(*bytes, limits);
    default:
      return readImage(*bytes, limits);
  }
}

}  // namespace

ReadOutcome readDocument(int fd, std::string_view name, const ReadLimits& limits) {
  struct stat facts {};
  if (::fstat(fd, &facts) != 0 || !S_ISREG(facts.st_mode))
    return reasons::failed(reasons::kNotRegular);
  const auto size = static_cast<uint64_t>(facts.st_size);
  if (size > limits.maxFileBytes) return reasons::skipped(reasons::overSize(limits.maxFileBytes));
  const auto head = readFileBytes(fd, 0, std::min<uint64_t>(size, kHeadBytes));
  if (!head) return reasons::failed(reasons::kUnreadable);
  ReadOutcome outcome = readKind(fileKind(*head, name), fd, size, *head, name, limits);
  repairFields(outcome.document);
  return outcome;
}

}  // namespace vantle::app::content
