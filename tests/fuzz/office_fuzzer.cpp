// libFuzzer target for the readers of zipped documents (OpenDocument, Office Open XML, EPUB):
// the input is the zip's bytes. No input may crash, leak or hang them, and whatever they read
// stays within the limits: text no longer than the text limit, and a read, skip or failure
// that says why.
//
// tests/fuzz/office_seeds holds what vantle-reader-seeds writes with the tests' fixture
// builders: a document of each kind and a plain archive.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string_view>

#include "app/content/readers/zip_document.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vantle::app::content;
  ReadLimits limits;
  limits.maxTextBytes = 64 << 10;
  limits.maxUnpackedBytes = 8 << 20;
  limits.maxMembers = 1000;
  const ReadOutcome outcome =
      readZipDocument(std::string_view(reinterpret_cast<const char*>(data), size), limits);
  if (outcome.document.text.size() > limits.maxTextBytes ||
      (outcome.status == ReadStatus::read) != outcome.reason.empty()) {
    std::fprintf(stderr,
                 "office_fuzzer: broken promise: text within the limit, a reason exactly "
                 "when not read\n");
    __builtin_trap();
  }
  return 0;
}
