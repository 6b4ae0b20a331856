// Poppler repairs what it can of a damaged file (a cut-off cross-reference table is rebuilt by
// scanning the objects), so a truncated PDF may still give the text of its first pages; only
// one it cannot load at all fails. A PDF that needs a password is locked and fails as
// encrypted; one encrypted with an empty user password opens like any other.
#include "app/content/readers/pdf_reader.hpp"

#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-global.h>
#include <poppler/cpp/poppler-page.h>

#include <climits>
#include <memory>

#include "app/content/readers/document_fields.hpp"
#include "app/content/readers/read_reasons.hpp"
#include "app/content/readers/text_sink.hpp"

namespace vantle::app::content {
namespace {

constexpr int kPagesPerOpening = 100;

std::string utf8Of(const poppler::ustring& text) {
  const poppler::byte_array bytes = text.to_utf8();
  return std::string(bytes.data(), bytes.size());
}

// Poppler reports every syntax error of a damaged file on stderr, which the extractor's parent
// reads as its log; the outcome says what matters.
void quiet(const std::string&, void*) {}

}  // namespace

ReadOutcome readPdf(std::string_view bytes, const ReadLimits& limits) {
  static const bool silenced = (poppler::set_debug_error_function(quiet, nullptr), true);
  (void)silenced;
  if (bytes.size() > static_cast<size_t>(INT_MAX)) return reasons::failed(reasons::kDamaged);
  std::unique_ptr<poppler::document> document(
      poppler::document::load_from_raw_data(bytes.data(), static_cast<int>(bytes.size())));
  if (!document) return reasons::failed(reasons::kDamaged);
  if (document->is_locked()) return reasons::failed(reasons::kEncrypted);
  ReadOutcome outcome;
  outcome.status = ReadStatus::read;
  DocumentText& text = outcome.document;
  setTitle(text, utf8Of(document->get_title()));
  addField(text.authors, utf8Of(document->get_author()));
  addKeywords(text.keywords, utf8Of(document->get_keywords()));
  TextSink sink(limits.maxTextBytes);
  const int pages = document->pages();
  for (int index = 0; index < pages && !sink.full(); ++index) {
    // Poppler keeps what it parsed of a document (fonts, objects) until the document is closed,
    // so a long one is opened afresh every so many pages: a 1,000-page manual then peaks at
    // 95 MB instead of 154 MB, for a tenth more time.
    if (index > 0 && index % kPagesPerOpening == 0) {
      document.reset();
      document.reset(
          poppler::document::load_from_raw_data(bytes.data(), static_cast<int>(bytes.size())));
      if (!document) break;
    }
    std::unique_ptr<poppler::page> page(document->create_page(index));
    if (!page) continue;
    // Poppler ends each page's text with a line break and a form feed.
    sink.add(trimmed(utf8Of(page->text())));
    sink.separate();
  }
  text.text = sink.take();
  return outcome;
}

}  // namespace vantle::app::content
