// Reading one request out of a byte stream that arrives in pieces, and framing a port reply.
#include "platform/request_framing.hpp"

#include <algorithm>

#include "platform/message_port.hpp"

namespace vantle::platform {
namespace {

// Assembles one request from the pieces of a byte stream. feed() passes each piece to the parser
// for the chosen framing and keeps its verdict in status_, which no longer changes once it leaves
// kNeedMore. finish() decides what the end of the stream means for a partial request, and
// portReplyHeader() writes the same big-endian layout that feedFrame() reads.
constexpr size_t kHeaderSize = 8;

uint32_t getBigEndian(const char* in) {
  // Going through unsigned char keeps a byte such as 0xFF at 255; where char is signed, widening
  // it directly would give 0xFFFFFFFF and swamp the other bytes.
  auto byte = [&](int i) { return static_cast<uint32_t>(static_cast<unsigned char>(in[i])); };
  return byte(0) << 24 | byte(1) << 16 | byte(2) << 8 | byte(3);
}

void putBigEndian(char* out, uint32_t value) {
  out[0] = static_cast<char>(value >> 24);
  out[1] = static_cast<char>(value >> 16);
  out[2] = static_cast<char>(value >> 8);
  out[3] = static_cast<char>(value);
}

}  // namespace

RequestReader::Status RequestReader::feed(std::string_view bytes) {
  if (status_ != Status::kNeedMore) return status_;
  return status_ = framing_ == Framing::kPortFrame ? feedFrame(bytes) : feedLine(bytes);
}

RequestReader::Status RequestReader::feedFrame(std::string_view bytes) {
  if (header_.size() < kHeaderSize) {
    size_t part = std::min(kHeaderSize - header_.size(), bytes.size());
    header_.append(bytes.substr(0, part));
    bytes.remove_prefix(part);
    if (header_.size() < kHeaderSize) return Status::kNeedMore;
    request_.messageId = static_cast<int32_t>(getBigEndian(header_.data()));
    dataLength_ = getBigEndian(header_.data() + 4);
    // This test must precede the size check, which would refuse the marker as an oversized length.
    if (dataLength_ == kNoDataLength) return Status::kComplete;  // request_.data stays empty
    if (dataLength_ > maxSize_) return Status::kRejected;
  }
  // With a length of 0 the frame completes at once and holds an empty string, which is distinct
  // from no data.
  size_t part = std::min(dataLength_ - buffer_.size(), bytes.size());
  buffer_.append(bytes.substr(0, part));
  if (buffer_.size() < dataLength_) return Status::kNeedMore;
  request_.data = std::move(buffer_);
  return Status::kComplete;
}

RequestReader::Status RequestReader::feedLine(std::string_view bytes) {
  size_t newline = bytes.find('\n');
  size_t part = newline == std::string_view::npos ? bytes.size() : newline;
  // buffer_ never grows past maxSize_, so the subtraction cannot wrap. With a limit of 10 and 8
  // bytes stored, 2 more fit and 3 are rejected.
  if (part > maxSize_ - buffer_.size()) return Status::kRejected;
  buffer_.append(bytes.substr(0, part));
  if (newline == std::string_view::npos) return Status::kNeedMore;
  request_.data = std::move(buffer_);
  return Status::kComplete;
}

RequestReader::Status RequestReader::finish() {
  if (status_ != Status::kNeedMore) return status_;
  if (framing_ == Framing::kLine && !buffer_.empty()) {
    request_.data = std::move(buffer_);
    return status_ = Status::kComplete;
  }
  return status_ = Status::kRejected;
}

std::array<char, 8> portReplyHeader(int32_t messageId, const std::optional<std::string>& data) {
  std::array<char, 8> header{};
  putBigEndian(header.data(), static_cast<uint32_t>(messageId));
  putBigEndian(header.data() + 4, data ? static_cast<uint32_t>(data->size()) : kNoDataLength);
  return header;
}

}  // namespace vantle::platform
