// libFuzzer target for the binary property list reader: the input is the file's bytes. No input
// may crash, leak or hang it (offsets, counts and references all lie, references make cycles),
// and the text stays within the limit.
//
// tests/fuzz/bplist_seeds holds what vantle-reader-seeds writes: a dictionary of strings and an
// array that holds itself.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string_view>

#include "app/content/readers/binary_plist.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vantle::app::content;
  ReadLimits limits;
  limits.maxTextBytes = 16 << 10;
  const ReadOutcome outcome =
      readBinaryPlist(std::string_view(reinterpret_cast<const char*>(data), size), limits);
  if (outcome.document.text.size() > limits.maxTextBytes ||
      (outcome.status == ReadStatus::read) != outcome.reason.empty()) {
    std::fprintf(stderr,
                 "bplist_fuzzer: broken promise: text within the limit, a reason when "
                 "not read\n");
    __builtin_trap();
  }
  return 0;
}
