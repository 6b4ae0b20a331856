// libFuzzer target for the decoder of what the app reads from a client: any bytes must decode to
// a request or be refused without crashing, and a request that decodes must be written out and
// read back as the same request. The records have no equality of their own; two requests are
// the same when their compact encodings are, which name every field that has a value.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "link/records.hpp"

namespace {

[[noreturn]] void broken(const char* promise) {
  std::fprintf(stderr, "request_fuzzer: broken promise: %s\n", promise);
  __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto request = vantle::link::decodeRequest(bytes);
  if (!request) return 0;
  // The command's name on the wire leads back to the same command.
  if (vantle::link::commandNamed(vantle::link::commandName(request->command)) != request->command) {
    broken("a command's name names it");
  }
  std::string encoded = vantle::link::encodeRequest(*request);
  auto again = vantle::link::decodeRequest(encoded);
  if (!again || vantle::link::encodeRequest(*again) != encoded) {
    broken("a request written out reads back the same");
  }
  return 0;
}
