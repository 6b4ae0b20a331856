// The frames of the extractor's requests and replies.
#include "app/content/extractor/extractor_protocol.hpp"

#include <algorithm>
#include <cstring>
#include <vector>

namespace vantle::app::content {
namespace {

// Turns requests and replies into bytes and back. Writer gathers a body field by field, and
// frame() puts the kind and the body's length in front of it. Reader takes the fields off in the
// same order and widths, so an encode function and its decode function must change together. A bad
// read in Reader only clears good_, and the decoders learn of it from complete() once they have
// asked for the last field. frameBodyLength() judges the header alone, before a receiver makes
// room for the body.
class Writer {
 public:
  // The width written is that of the argument's type, so Reader has to ask for a type of the same
  // size.
  template <typename Number>
  void number(Number value) {
    char bytes[sizeof value];
    std::memcpy(bytes, &value, sizeof value);
    out_.append(bytes, sizeof value);
  }
  void text(std::string_view value) {
    // "ab" takes 6 bytes: the length 2 in 4 bytes, then the two letters, with no NUL after them.
    number(static_cast<uint32_t>(value.size()));
    out_.append(value);
  }
  void texts(const std::vector<std::string>& values) {
    number(static_cast<uint32_t>(values.size()));
    for (const std::string& value : values) text(value);
  }
  // Callable only on a moved writer, which marks the body as finished. The length in the header
  // leaves the header out: a request for "/a/b" has a body of 3 * 8 + 4 + 4 = 32 bytes and a frame
  // of 40.
  std::string frame(FrameKind kind) && {
    Writer whole;
    whole.out_.reserve(kFrameHeaderBytes + out_.size());
    whole.number(static_cast<uint32_t>(kind));
    whole.number(static_cast<uint32_t>(out_.size()));
    whole.out_ += out_;
    return std::move(whole.out_);
  }

 private:
  std::string out_;
};

// Reads a body front to back; any read past its end, or a count that the bytes left cannot hold,
// spoils it for good.
class Reader {
 public:
  explicit Reader(std::string_view body) : rest_(body) {}

  template <typename Number>
  Number number() {
    Number value{};
    if (rest_.size() < sizeof value) {
      // Never set back to true, so a later, shorter field that still fits cannot make the body
      // pass.
      good_ = false;
      return value;
    }
    std::memcpy(&value, rest_.data(), sizeof value);
    rest_.remove_prefix(sizeof value);
    return value;
  }
  std::string text() {
    const auto length = number<uint32_t>();
    // substr would quietly cut an overlong length down to what is left; the comparison refuses it
    // instead.
    if (!good_ || length > rest_.size()) {
      good_ = false;
      return {};
    }
    std::string value(rest_.substr(0, length));
    rest_.remove_prefix(length);
    return value;
  }
  std::vector<std::string> texts() {
    const auto count = number<uint32_t>();
    // Every text takes at least its length's 4 bytes.
    if (!good_ || count > rest_.size() / 4) {
      good_ = false;
      return {};
    }
    std::vector<std::string> values;
    values.reserve(count);
    for (uint32_t i = 0; i < count && good_; ++i) values.push_back(text());
    return values;
  }
  // Whether everything read was there and nothing is left over.
  bool complete() const { return good_ && rest_.empty(); }

 private:
  std::string_view rest_;
  bool good_ = true;
};

}  // namespace

std::string encodeRequest(const ExtractRequest& request) {
  Writer writer;
  writer.number(request.limits.maxFileBytes);
  writer.number(request.limits.maxTextBytes);
  writer.number(request.limits.maxUnpackedBytes);
  writer.text(request.path);
  return std::move(writer).frame(FrameKind::request);
}

std::string encodeReply(const ReadOutcome& outcome) {
  Writer writer;
  writer.number(static_cast<uint8_t>(outcome.status));
  writer.text(outcome.reason);
  writer.text(outcome.document.text);
  writer.text(outcome.document.title);
  writer.texts(outcome.document.authors);
  writer.texts(outcome.document.keywords);
  return std::move(writer).frame(FrameKind::reply);
}

std::optional<uint32_t> frameBodyLength(std::string_view header, FrameKind kind, uint64_t mostBytes,
                                        bool* tooLong) {
  if (tooLong != nullptr) *tooLong = false;
  if (header.size() != kFrameHeaderBytes) return std::nullopt;
  Reader reader(header);
  const auto givenKind = reader.number<uint32_t>();
  const auto length = reader.number<uint32_t>();
  // With the wrong kind the length means nothing, so `tooLong` stays false and the client reports
  // a damaged reply.
  if (givenKind != static_cast<uint32_t>(kind)) return std::nullopt;
  if (length > mostBytes) {
    if (tooLong != nullptr) *tooLong = true;
    return std::nullopt;
  }
  return length;
}

std::optional<ExtractRequest> decodeRequest(std::string_view body) {
  Reader reader(body);
  ExtractRequest request;
  request.limits.maxFileBytes = reader.number<uint64_t>();
  request.limits.maxTextBytes = reader.number<uint64_t>();
  request.limits.maxUnpackedBytes = reader.number<uint64_t>();
  request.path = reader.text();
  // A NUL inside the path would end it early at open(), which would then name another file than
  // the request did.
  if (!reader.complete() || request.path.empty() || request.path.size() > kMostPathBytes ||
      request.path.find('\0') != std::string::npos) {
    return std::nullopt;
  }
  return request;
}

std::optional<ReadOutcome> decodeReply(std::string_view body) {
  Reader reader(body);
  ReadOutcome outcome;
  const auto status = reader.number<uint8_t>();
  // Tested before the cast, so a status placed after `failed` in the enum would be refused here.
  // An empty body gives 0, passes this line and is refused by complete().
  if (status > static_cast<uint8_t>(ReadStatus::failed)) return std::nullopt;
  outcome.status = static_cast<ReadStatus>(status);
  outcome.reason = reader.text();
  outcome.document.text = reader.text();
  outcome.document.title = reader.text();
  outcome.document.authors = reader.texts();
  outcome.document.keywords = reader.texts();
  if (!reader.complete()) return std::nullopt;
  return outcome;
}

uint64_t mostReplyBytes(const ReadLimits& limits) {
  // Text limits of 10 MiB allow a reply body of 11 MiB; at 255 MiB the sum reaches the fixed
  // ceiling of 256 MiB.
  return std::min<uint64_t>(kMostReplyBytes, limits.maxTextBytes + kMostMetadataBytes);
}

}  // namespace vantle::app::content
