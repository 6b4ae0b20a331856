// The text kept of a document, bounded as it grows.
#include "app/content/readers/text_sink.hpp"

#include "app/content/readers/utf8.hpp"

namespace vantle::app::content {

void TextSink::add(std::string_view text) {
  if (full_ || text.empty()) return;
  const uint64_t room = limit_ - text_.size();
  if (text.size() > room) {
    // With room 2, "aé" (three bytes) keeps only "a"; full_ then refuses later text, so nothing
    // shorter slips in after the gap.
    text = text.substr(0, utf8CutPoint(text, static_cast<size_t>(room)));
    full_ = true;
  }
  text_.append(text);
}

void TextSink::mark(char c) {
  if (full_ || text_.empty()) return;
  const char last = text_.back();
  if (last == ' ' || last == '\n' || last == '\t' || last == '\r') return;
  // An add that fits exactly leaves full_ unset, so the limit is tested here too.
  if (text_.size() >= limit_) {
    full_ = true;
    return;
  }
  text_.push_back(c);
}

}  // namespace vantle::app::content
