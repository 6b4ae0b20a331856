// taglib reads through a stream of ours over pread, so an audio file of hundreds of megabytes
// costs the few blocks its tags take, not a copy of the whole file. The stream refuses every
// write, and ends at the size the file had when the read began.
#include "app/content/readers/audio_reader.hpp"

#include <taglib/fileref.h>
#include <taglib/tiostream.h>
#include <taglib/tpropertymap.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "app/content/readers/document_fields.hpp"
#include "app/content/readers/read_reasons.hpp"
#include "app/content/readers/text_sink.hpp"

namespace vantle::app::content {
namespace {

class DescriptorStream : public TagLib::IOStream {
 public:
  DescriptorStream(int fd, uint64_t size, std::string name)
      : fd_(fd), size_(static_cast<long>(size)), name_(std::move(name)) {}

  TagLib::FileName name() const override { return name_.c_str(); }

  TagLib::ByteVector readBlock(unsigned long length) override {
    const long available = position_ < size_ ? size_ - position_ : 0;
    const auto wanted = static_cast<unsigned int>(
        std::min<unsigned long>(length, static_cast<unsigned long>(available)));
    TagLib::ByteVector block(wanted, '\0');
    unsigned int done = 0;
    while (done < wanted) {
      const ssize_t got = ::pread(fd_, block.data() + done, wanted - done, position_ + done);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      done += static_cast<unsigned int>(got);
    }
    block.resize(done);
    position_ += done;
    return block;
  }

  void writeBlock(const TagLib::ByteVector&) override {}
  void insert(const TagLib::ByteVector&, unsigned long, unsigned long) override {}
  void removeBlock(unsigned long, unsigned long) override {}
  bool readOnly() const override { return true; }
  bool isOpen() const override { return true; }

  void seek(long offset, Position from) override {
    const long base = from == Beginning ? 0 : from == Current ? position_ : size_;
    position_ = std::max(0L, base + offset);
  }
  long tell() const override { return position_; }
  long length() override { return size_; }
  void truncate(long) override {}

 private:
  int fd_;
  long size_;
  long position_ = 0;
  std::string name_;
};

}  // namespace

ReadOutcome readAudio(int fd, uint64_t size, std::string_view name, const ReadLimits& limits) {
  // The name only lets taglib pick its reader by extension; it is never opened.
  DescriptorStream stream(fd, size, std::string(name.substr(name.rfind('/') + 1)));
  TagLib::FileRef file(&stream, false);
  if (file.isNull()) return reasons::failed(reasons::kDamaged);
  ReadOutcome outcome;
  outcome.status = ReadStatus::read;
  DocumentText& document = outcome.document;
  const TagLib::PropertyMap properties = file.file()->properties();
  const auto values = [&](const char* key) {
    const auto found = properties.find(key);
    return found == properties.end() ? TagLib::StringList() : found->second;
  };
  for (const TagLib::String& value : values("TITLE")) setTitle(document, value.to8Bit(true));
  for (const char* key : {"ARTIST", "ALBUMARTIST"})
    for (const TagLib::String& value : values(key)) addField(document.authors, value.to8Bit(true));
  for (const TagLib::String& value : values("GENRE"))
    addField(document.keywords, value.to8Bit(true));
  TextSink sink(limits.maxTextBytes);
  for (const char* key : {"ALBUM", "COMMENT"}) {
    for (const TagLib::String& value : values(key)) {
      sink.add(value.to8Bit(true));
      sink.separate();
    }
  }
  document.text = sink.take();
  return outcome;
}

}  // namespace vantle::app::content
