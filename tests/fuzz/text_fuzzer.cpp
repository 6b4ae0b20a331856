// libFuzzer target for the text decoder: the input is a text file's bytes in any encoding. No
// input may crash, leak or hang it, and what it gives is valid UTF-8 within the limit; input
// that is valid UTF-8 already comes back as it was (up to the limit).
//
// tests/fuzz/text_seeds holds what vantle-reader-seeds writes: UTF-8, Latin-1, UTF-16 and bad
// bytes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string_view>

#include "app/content/readers/text_decoder.hpp"
#include "app/content/readers/utf8.hpp"

namespace {

void broken(const char* promise) {
  std::fprintf(stderr, "text_fuzzer: broken promise: %s\n", promise);
  __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vantle::app::content;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  // The input's first byte picks the limit, so that cuts fall everywhere.
  const uint64_t limit = size == 0 ? 0 : 1 + static_cast<uint64_t>(data[0]) * 64;
  const std::string text = decodeText(bytes, limit);
  if (text.size() > limit) broken("text within the limit");
  if (!isValidUtf8(text)) broken("text is valid UTF-8");
  const bool bom = bytes.starts_with("\xEF\xBB\xBF") || bytes.starts_with("\xFF\xFE") ||
                   bytes.starts_with("\xFE\xFF") ||
                   bytes.starts_with(std::string_view("\0\0\xFE\xFF", 4));
  if (!bom && isValidUtf8(bytes) && text != bytes.substr(0, utf8CutPoint(bytes, limit)))
    broken("UTF-8 comes back as it was");
  return 0;
}
