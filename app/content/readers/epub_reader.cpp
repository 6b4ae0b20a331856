// EPUB: META-INF/container.xml names the package document (the OPF), whose metadata gives the
// title, creators and subjects, whose manifest maps ids to members and whose spine lists the
// chapters in reading order. The chapters are XHTML and go through the HTML text walk; a
// chapter too deeply nested for it is left out, not the whole book, and one longer than the
// walk takes is read to that length.
#include <algorithm>
#include <string>
#include <unordered_map>

#include "app/content/readers/html_reader.hpp"
#include "app/content/readers/office_reader.hpp"
#include "app/content/readers/zip_document.hpp"

namespace vantle::app::content {
namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The member a manifest's href names, relative to the package document's folder: %-escapes
// decoded, any "#fragment" dropped, "." and ".." folded. nullopt for a path above the zip's top.
std::optional<std::string> memberPath(std::string_view folder, std::string_view href) {
  href = href.substr(0, href.find('#'));
  std::string decoded;
  for (size_t i = 0; i < href.size(); ++i) {
    if (href[i] == '%' && i + 2 < href.size() && hexValue(href[i + 1]) >= 0 &&
        hexValue(href[i + 2]) >= 0) {
      decoded.push_back(static_cast<char>(hexValue(href[i + 1]) * 16 + hexValue(href[i + 2])));
      i += 2;
    } else {
      decoded.push_back(href[i]);
    }
  }
  std::string joined = decoded.starts_with('/') ? decoded.substr(1) : std::string(folder) + decoded;
  std::vector<std::string_view> parts;
  std::string_view rest = joined;
  while (!rest.empty()) {
    const size_t slash = rest.find('/');
    const std::string_view part = rest.substr(0, slash);
    if (part == "..") {
      if (parts.empty()) return std::nullopt;
      parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  std::string path;
  for (std::string_view part : parts) {
    if (!path.empty()) path.push_back('/');
    path.append(part);
  }
  return path;
}

}  // namespace

bool readEpub(ZipArchive& archive, TextSink& sink, DocumentText& document) {
  std::string packagePath;
  {
    std::string storage;
    auto container = readXmlPart(archive, "META-INF/container.xml", storage);
    if (!container) return false;
    packagePath = findElement(*container, "rootfile").attribute("full-path").value();
  }
  std::string storage;
  auto package = readXmlPart(archive, packagePath, storage);
  if (!package) return false;
  const size_t slash = packagePath.rfind('/');
  const std::string folder = slash == std::string::npos ? "" : packagePath.substr(0, slash + 1);

  std::unordered_map<std::string_view, std::string_view> manifest;
  std::vector<std::string_view> spine;
  const MetadataNames names{"title", {"creator"}, "subject"};
  forEachElement(*package, [&](const pugi::xml_node& element) {
    if (takeMetadata(element, names, document)) return;
    const std::string_view name = localName(element.name());
    if (name == "item") {
      manifest.emplace(element.attribute("id").value(), element.attribute("href").value());
    } else if (name == "itemref") {
      spine.emplace_back(element.attribute("idref").value());
    }
  });
  for (std::string_view id : spine) {
    if (sink.full()) break;
    const auto item = manifest.find(id);
    if (item == manifest.end()) continue;
    const auto path = memberPath(folder, item->second);
    if (!path) continue;
    auto chapter = archive.read(*path);
    if (!chapter) {
      if (archive.overBudget()) return false;
      continue;
    }
    DocumentText ignored;  // a chapter's own <title> is not the book's
    const uint64_t kept = std::min<uint64_t>(chapter->size(), htmlBytesFor(archive.limits()));
    readHtmlText(std::string_view(*chapter).substr(0, kept), sink, ignored);
    sink.separate();
  }
  return true;
}

}  // namespace vantle::app::content
