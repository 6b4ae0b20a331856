// Reading one request out of a byte stream that arrives in pieces, in either of the two framings
// the request server speaks, and framing a reply to a port request.
//
// Port frames: a signed 32-bit message id and an unsigned 32-bit length, both big-endian, then
// that many bytes of data; the length 0xFFFFFFFF means "no data" and nothing follows. Lines: the
// bytes up to the first "\n"; a line the peer ends by closing its side counts as well.
//
// The reader is fed from a non-blocking socket and keeps only what it has been given: a peer that
// announces a large request costs nothing until the bytes actually arrive, and a request above the
// size limit is refused as soon as that is known, before it is stored.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vantle::platform {

struct Request {
  int32_t messageId = 0;  // port frames only
  // A port frame's data (nothing for a "no data" frame), or a line without its "\n".
  std::optional<std::string> data;
};

class RequestReader {
 public:
  enum class Framing { kPortFrame, kLine };
  enum class Status { kNeedMore, kComplete, kRejected };

  // `maxSize` bounds a port frame's data or a line's length (without the "\n").
  RequestReader(Framing framing, size_t maxSize) : framing_(framing), maxSize_(maxSize) {}

  // Takes the next bytes from the peer. Once the request is complete or rejected, further bytes
  // are ignored: one connection carries one request.
  Status feed(std::string_view bytes);
  // The peer closed its side. A line without "\n" is complete then, unless it is empty; anything
  // else unfinished is rejected.
  Status finish();

  Status status() const { return status_; }
  // The request, once complete; the reader is spent afterwards.
  Request take() { return std::move(request_); }

 private:
  Status feedFrame(std::string_view bytes);
  Status feedLine(std::string_view bytes);

  Framing framing_;
  size_t maxSize_;
  Status status_ = Status::kNeedMore;
  std::string header_;       // port frames: the header as it arrives
  uint32_t dataLength_ = 0;  // port frames: valid once the header is whole
  std::string buffer_;       // the data or line so far
  Request request_;
};

// The 8-byte header of a reply to a port request: the request's id, then the length of `data`,
// or "no data" when there is none. `data` must be shorter than 0xFFFFFFFF bytes.
std::array<char, 8> portReplyHeader(int32_t messageId, const std::optional<std::string>& data);

}  // namespace vantle::platform
