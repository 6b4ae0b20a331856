// The themed icons of results.
#include "app/desktop/file_icons.hpp"

#include <algorithm>
#include <array>

#include "app/query/matcher.hpp"

namespace vantle::app {
namespace {

// The views point at string literals, so they stay valid for the whole run. extension is compared
// exactly with what folded() returns for a file's extension. own and family may hold the same
// name, as in the "htm" and "html" rows.
struct TypeIcon {
  std::string_view extension;  // lower case, without the dot
  std::string_view own;        // the MIME type's icon: its "/" as "-"
  std::string_view family;     // the generic icon of its kind
};

// Sorted by extension, for the binary search below.
constexpr std::array kTypes = std::to_array<TypeIcon>({
    {"7z", "application-x-7z-compressed", "package-x-generic"},
    {"aac", "audio-aac", "audio-x-generic"},
    {"avi", "video-x-msvideo", "video-x-generic"},
    {"bmp", "image-bmp", "image-x-generic"},
    {"bz2", "application-x-bzip", "package-x-generic"},
    {"c", "text-x-csrc", "text-x-generic"},
    {"cc", "text-x-c++src", "text-x-generic"},
    {"conf", "text-plain", "text-x-generic"},
    {"cpp", "text-x-c++src", "text-x-generic"},
    {"css", "text-css", "text-x-generic"},
    {"csv", "text-csv", "x-office-spreadsheet"},
    {"deb", "application-vnd.debian.binary-package", "package-x-generic"},
    {"doc", "application-msword", "x-office-document"},
    {"docx", "application-vnd.openxmlformats-officedocument.wordprocessingml.document",
     "x-office-document"},
    {"epub", "application-epub+zip", "x-office-document"},
    {"flac", "audio-flac", "audio-x-generic"},
    {"gif", "image-gif", "image-x-generic"},
    {"go", "text-x-go", "text-x-generic"},
    {"gz", "application-gzip", "package-x-generic"},
    {"h", "text-x-chdr", "text-x-generic"},
    {"hpp", "text-x-c++hdr", "text-x-generic"},
    {"htm", "text-html", "text-html"},
    {"html", "text-html", "text-html"},
    {"ini", "text-plain", "text-x-generic"},
    {"iso", "application-x-cd-image", "media-optical"},
    {"java", "text-x-java", "text-x-generic"},
    {"jpeg", "image-jpeg", "image-x-generic"},
    {"jpg", "image-jpeg", "image-x-generic"},
    {"js", "application-javascript", "text-x-script"},
    {"json", "application-json", "text-x-generic"},
    {"key", "application-x-iwork-keynote-sffkey", "x-office-presentation"},
    {"log", "text-x-log", "text-x-generic"},
    {"m4a", "audio-mp4", "audio-x-generic"},
    {"md", "text-markdown", "text-x-generic"},
    {"mkv", "video-x-matroska", "video-x-generic"},
    {"mov", "video-quicktime", "video-x-generic"},
    {"mp3", "audio-mpeg", "audio-x-generic"},
    {"mp4", "video-mp4", "video-x-generic"},
    {"odp", "application-vnd.oasis.opendocument.presentation", "x-office-presentation"},
    {"ods", "application-vnd.oasis.opendocument.spreadsheet", "x-office-spreadsheet"},
    {"odt", "application-vnd.oasis.opendocument.text", "x-office-document"},
    {"ogg", "audio-x-vorbis+ogg", "audio-x-generic"},
    {"opus", "audio-x-opus+ogg", "audio-x-generic"},
    {"pdf", "application-pdf", "x-office-document"},
    {"php", "application-x-php", "text-x-script"},
    {"pl", "application-x-perl", "text-x-script"},
    {"png", "image-png", "image-x-generic"},
    {"ppt", "application-vnd.ms-powerpoint", "x-office-presentation"},
    {"pptx", "application-vnd.openxmlformats-officedocument.presentationml.presentation",
     "x-office-presentation"},
    {"py", "text-x-python", "text-x-script"},
    {"rar", "application-vnd.rar", "package-x-generic"},
    {"rb", "application-x-ruby", "text-x-script"},
    {"rs", "text-rust", "text-x-generic"},
    {"rtf", "application-rtf", "x-office-document"},
    {"sh", "application-x-shellscript", "text-x-script"},
    {"svg", "image-svg+xml", "image-x-generic"},
    {"tar", "application-x-tar", "package-x-generic"},
    {"tex", "text-x-tex", "text-x-generic"},
    {"tif", "image-tiff", "image-x-generic"},
    {"tiff", "image-tiff", "image-x-generic"},
    {"toml", "application-toml", "text-x-generic"},
    {"ts", "text-vnd.trolltech.linguist", "text-x-generic"},
    {"txt", "text-plain", "text-x-generic"},
    {"wav", "audio-x-wav", "audio-x-generic"},
    {"webm", "video-webm", "video-x-generic"},
    {"webp", "image-webp", "image-x-generic"},
    {"xcf", "image-x-xcf", "image-x-generic"},
    {"xls", "application-vnd.ms-excel", "x-office-spreadsheet"},
    {"xlsx", "application-vnd.openxmlformats-officedocument.spreadsheetml.sheet",
     "x-office-spreadsheet"},
    {"xml", "application-xml", "text-x-generic"},
    {"xz", "application-x-xz", "package-x-generic"},
    {"yaml", "application-x-yaml", "text-x-generic"},
    {"yml", "application-x-yaml", "text-x-generic"},
    {"zip", "application-zip", "package-x-generic"},
    {"zst", "application-zstd", "package-x-generic"},
});

// A row put in the wrong place stops the build here; without the check, the binary search could
// miss extensions that are in the table.
static_assert(std::is_sorted(kTypes.begin(), kTypes.end(),
                             [](const TypeIcon& a, const TypeIcon& b) {
                               // Byte order: digits come before letters, so "7z" is first, and a
                               // shorter extension comes before a longer one that it begins, so
                               // "htm" stands before "html". Equal neighbours would pass, and the
                               // search would then find the first of them.
                               return a.extension < b.extension;
                             }));

}  // namespace

// Works on the text of the path alone and does not touch the disk. Each return gives at least one
// name, which serializedIcon relies on. "/home/ana/report.pdf" becomes "report.pdf", then "pdf",
// and gives "application-pdf" and "x-office-document".
std::vector<std::string> iconNames(std::string_view path, bool isDir) {
  if (isDir) return {"folder"};
  // With no "/" in the path, rfind gives npos, and npos + 1 wraps round to 0, so the whole path is
  // the name. A path that ends in "/" leaves an empty name, which gets the icon for no extension.
  std::string_view name = path.substr(path.rfind('/') + 1);
  // The last dot decides: "backup.tar.gz" is looked up as "gz", not as "tar.gz".
  size_t dot = name.rfind('.');
  // A leading dot begins a hidden name, not an extension.
  if (dot == std::string_view::npos || dot == 0) return {"text-x-generic"};
  std::string extension = folded(name.substr(dot + 1));
  // Finds the first row that does not sort before the wanted extension. For one the table lacks,
  // that is the next row up ("jp" lands on "jpeg"), or the end when it sorts after "zst".
  auto found = std::lower_bound(
      kTypes.begin(), kTypes.end(), extension,
      [](const TypeIcon& type, const std::string& wanted) { return type.extension < wanted; });
  // The end must be tested first, as it has no row to read. The comparison then turns away a row
  // that is merely the nearest one.
  if (found == kTypes.end() || found->extension != extension) return {"application-x-generic"};
  std::vector<std::string> names{std::string(found->own)};
  // A type whose own icon is its family's gets one name: "html" gives just "text-html", which
  // serializedIcon then writes in its short form.
  if (found->family != found->own) names.emplace_back(found->family);
  return names;
}

// Keeps the order of the names, since the icon tries them in turn: "image-png" and
// "image-x-generic" become ". GThemedIcon image-png image-x-generic". The names are joined without
// quoting, so none may hold a space. The list must not be empty, or the text would name no icon.
std::string serializedIcon(const std::vector<std::string>& names) {
  if (names.size() == 1) return names.front();
  std::string text = ". GThemedIcon";
  for (const std::string& name : names) text.append(" ").append(name);
  return text;
}

}  // namespace vantle::app
