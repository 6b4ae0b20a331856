// Where a reader puts a document's text as it goes: kept to the limit (cut between characters),
// with breaks between blocks, so that a reader can stop as soon as the sink is full rather than
// unpack the rest of a large document for nothing.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vantle::app::content {

class TextSink {
 public:
  explicit TextSink(uint64_t limit) : limit_(limit) {}

  // Appends `text` (UTF-8, or any bytes: the outcome is repaired once at the end), as much of it
  // as the limit leaves room for.
  void add(std::string_view text);
  // A break between blocks (paragraphs, cells, pages): a line break, unless the text is empty or
  // already ends in white space.
  void separate() { mark('\n'); }
  // A space where the document has a tab or a line break inside a block.
  void space() { mark(' '); }

  bool full() const { return full_; }
  std::string take() { return std::move(text_); }
  const std::string& text() const { return text_; }

 private:
  void mark(char c);

  uint64_t limit_;
  bool full_ = false;
  std::string text_;
};

}  // namespace vantle::app::content
