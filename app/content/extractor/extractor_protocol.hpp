// The exchange between the extractor's client and the `vantle-extract` process: one request (a
// path and the limits to read it with) and one reply (what the reader made of it) at a time.
//
// Each message is a frame: 4 bytes that say which message it is, the body's length (4 bytes, the
// machine's own order: both ends are programs of one build on one machine), then the body. In a
// body, a number has a fixed width and a text is its length (4 bytes) and its bytes. A reader of
// frames takes the header first, refuses a kind or a length it does not expect before it reads
// the body, and refuses a body whose lengths do not add up to exactly its size. The child is the
// one that reads hostile files, so its replies are checked as strictly as anything from outside.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/content/readers/document_reader.hpp"

namespace vantle::app::content {

inline constexpr size_t kFrameHeaderBytes = 8;
// A path the kernel would open is shorter than PATH_MAX.
inline constexpr size_t kMostPathBytes = 4095;
inline constexpr uint32_t kMostRequestBytes = 3 * 8 + 4 + kMostPathBytes;
// What a reply may hold beyond the text the limits allow: the title, authors, keywords and reason.
inline constexpr uint32_t kMostMetadataBytes = 1u << 20;
// No reply is longer, whatever the limits say.
inline constexpr uint64_t kMostReplyBytes = 256u << 20;

enum class FrameKind : uint32_t {
  request = 0x71587656,  // "VvXq"
  reply = 0x72587656,    // "VvXr"
};

// The exit status of an extractor that could not enter its sandbox, and so read nothing.
inline constexpr int kNoSandboxStatus = 78;

struct ExtractRequest {
  std::string path;
  ReadLimits limits;
};

// The whole frame of each message.
std::string encodeRequest(const ExtractRequest& request);
std::string encodeReply(const ReadOutcome& outcome);

// The body's length from a frame's header (kFrameHeaderBytes long), when the header is of `kind`
// and announces no more than `mostBytes`. `tooLong` tells the two failures apart when given.
std::optional<uint32_t> frameBodyLength(std::string_view header, FrameKind kind, uint64_t mostBytes,
                                        bool* tooLong = nullptr);

// A body, or nothing when it is not exactly one well-formed message (a path must also be short
// enough to open and hold no NUL).
std::optional<ExtractRequest> decodeRequest(std::string_view body);
std::optional<ReadOutcome> decodeReply(std::string_view body);

// The longest reply body a client accepts for a request with `limits`.
uint64_t mostReplyBytes(const ReadLimits& limits);

}  // namespace vantle::app::content
