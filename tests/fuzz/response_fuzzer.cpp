// libFuzzer target for the decoder of what the app sends back: any bytes must decode to a reply or
// be refused without crashing, and a reply that decodes must be written out and read back as the
// same reply. The records have no equality of their own; two replies are the same when their
// pretty encodings are, which show every field that has a value. (Requests have a target of
// their own, request_fuzzer.)
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "link/records.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto response = vantle::link::decodeResponse(bytes);
  if (!response) return 0;
  std::string pretty = vantle::link::encodeResponsePretty(*response);
  auto again = vantle::link::decodeResponse(vantle::link::encodeResponse(*response));
  if (!again || vantle::link::encodeResponsePretty(*again) != pretty) {
    std::fprintf(stderr,
                 "response_fuzzer: broken promise: a reply written out reads back the same\n");
    __builtin_trap();
  }
  return 0;
}
