// libFuzzer target for the HTML text walk: the input is a page (UTF-8, or any bytes, which gumbo
// takes as UTF-8 with replacements), parsed when it nests shallowly enough and walked for its
// text, title and <meta> fields. No input may crash, leak or hang it; the text stays within
// the limit, and a page refused as too deep gives nothing.
//
// tests/fuzz/html_seeds holds what vantle-reader-seeds writes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string_view>

#include "app/content/readers/html_reader.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vantle::app::content;
  constexpr uint64_t kLimit = 16 << 10;
  TextSink sink(kLimit);
  DocumentText document;
  const bool read =
      readHtmlText(std::string_view(reinterpret_cast<const char*>(data), size), sink, document);
  if (sink.text().size() > kLimit || (!read && !sink.text().empty())) {
    std::fprintf(stderr, "html_fuzzer: broken promise: text within the limit, none when refused\n");
    __builtin_trap();
  }
  return 0;
}
