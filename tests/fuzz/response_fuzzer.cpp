// libFuzzer target for the decoders of what the app sends back (and of requests, which the app
// side reads). Any input must decode or be refused without crashing; what decodes must survive
// being written out and read back unchanged.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "link/records.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  if (auto response = vantle::link::decodeResponse(bytes)) {
    std::string pretty = vantle::link::encodeResponsePretty(*response);
    auto again = vantle::link::decodeResponse(vantle::link::encodeResponse(*response));
    if (!again || vantle::link::encodeResponsePretty(*again) != pretty) __builtin_trap();
  }
  if (auto request = vantle::link::decodeRequest(bytes)) {
    std::string encoded = vantle::link::encodeRequest(*request);
    auto again = vantle::link::decodeRequest(encoded);
    if (!again || vantle::link::encodeRequest(*again) != encoded) __builtin_trap();
  }
  return 0;
}
