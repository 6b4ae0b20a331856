// exiv2 0.27 hands its images out as std::auto_ptr, which C++17 deprecates: the warnings that
// its headers and every use of them raise are turned off for this file alone (the fuzz build
// compiles it together with others).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

#include "app/content/readers/image_reader.hpp"

#include <exiv2/exiv2.hpp>

#include "app/content/readers/document_fields.hpp"
#include "app/content/readers/read_reasons.hpp"
#include "app/content/readers/text_sink.hpp"

namespace vantle::app::content {
namespace {

// The values of one XMP property: each item of a list, or the default language's text (else
// the first language's) of a text in several languages.
std::vector<std::string> xmpValues(const Exiv2::Xmpdatum& datum) {
  std::vector<std::string> values;
  const Exiv2::Value& value = datum.value();
  if (const auto* languages = dynamic_cast<const Exiv2::LangAltValue*>(&value)) {
    const auto preferred = languages->value_.find("x-default");
    if (preferred != languages->value_.end()) {
      values.push_back(preferred->second);
    } else if (!languages->value_.empty()) {
      values.push_back(languages->value_.begin()->second);
    }
  } else if (const auto* list = dynamic_cast<const Exiv2::XmpArrayValue*>(&value)) {
    for (long i = 0; i < list->count(); ++i) values.push_back(list->toString(i));
  } else {
    values.push_back(value.toString());
  }
  return values;
}

void readMetadata(Exiv2::Image& image, TextSink& sink, DocumentText& document) {
  for (const Exiv2::Xmpdatum& datum : image.xmpData()) {
    const std::string key = datum.key();
    if (key == "Xmp.dc.title") {
      for (const std::string& value : xmpValues(datum)) setTitle(document, value);
    } else if (key == "Xmp.dc.creator") {
      for (const std::string& value : xmpValues(datum)) addField(document.authors, value);
    } else if (key == "Xmp.dc.description") {
      for (const std::string& value : xmpValues(datum)) {
        sink.add(trimmed(value));
        sink.separate();
      }
    } else if (key == "Xmp.dc.subject") {
      for (const std::string& value : xmpValues(datum)) addField(document.keywords, value);
    }
  }
  for (const Exiv2::Exifdatum& datum : image.exifData()) {
    const std::string key = datum.key();
    if (key == "Exif.Image.Artist") {
      addField(document.authors, datum.toString());
    } else if (key == "Exif.Image.ImageDescription") {
      sink.add(trimmed(datum.toString()));
      sink.separate();
    }
  }
  for (const Exiv2::Iptcdatum& datum : image.iptcData()) {
    if (datum.key() == "Iptc.Application2.Keywords") addField(document.keywords, datum.toString());
  }
}

}  // namespace

ReadOutcome readImage(std::string_view bytes, const ReadLimits& limits) {
  // exiv2 warns on stderr of every oddity in a file; the outcome says what matters.
  static const bool silenced = (Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute), true);
  (void)silenced;
  ReadOutcome outcome;
  outcome.status = ReadStatus::read;
  const auto* data = reinterpret_cast<const Exiv2::byte*>(bytes.data());
  // A kind exiv2 does not know reads as an image without metadata. Its tests of a kind read
  // past the end of a short file and throw, which says as much.
  try {
    if (Exiv2::ImageFactory::getType(data, static_cast<long>(bytes.size())) ==
        Exiv2::ImageType::none)
      return outcome;
  } catch (const std::exception&) {
    return outcome;
  }
  TextSink sink(limits.maxTextBytes);
  try {
    Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(data, static_cast<long>(bytes.size()));
    if (image.get() == nullptr) return outcome;
    image->readMetadata();
    readMetadata(*image, sink, outcome.document);
  } catch (const std::exception&) {
    return reasons::failed(reasons::kDamaged);
  }
  outcome.document.text = sink.take();
  return outcome;
}

}  // namespace vantle::app::content

#pragma GCC diagnostic pop
