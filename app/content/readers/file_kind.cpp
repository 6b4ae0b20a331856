// The tables of magic numbers and extensions. A name's extension is trusted only for kinds whose
// content the readers can tell apart themselves (a ".mp3" is given to the audio reader, which
// refuses what is not audio); a text file named ".mp4" is still skipped as media, which costs
// nothing but its words.
#include "app/content/readers/file_kind.hpp"

#include <algorithm>
#include <array>
#include <cctype>

namespace vantle::app::content {
namespace {

bool startsWith(std::string_view bytes, std::string_view prefix) {
  return bytes.substr(0, prefix.size()) == prefix;
}

bool at(std::string_view bytes, size_t offset, std::string_view magic) {
  return bytes.size() >= offset + magic.size() && bytes.substr(offset, magic.size()) == magic;
}

template <size_t N>
bool among(std::string_view extension, const std::array<std::string_view, N>& list) {
  return std::find(list.begin(), list.end(), extension) != list.end();
}

constexpr std::array<std::string_view, 22> kAudio = {
    "mp3", "flac", "ogg", "oga", "opus", "m4a", "m4b", "wav", "aiff", "aif",  "aifc",
    "wma", "ape",  "wv",  "mpc", "spx",  "tta", "dsf", "aac", "mp2",  "wave", "m4r"};
constexpr std::array<std::string_view, 31> kImage = {
    "jpg", "jpeg", "jpe", "png", "tif", "tiff", "webp", "heic", "heif", "gif", "cr2",
    "cr3", "crw",  "nef", "nrw", "arw", "orf",  "rw2",  "raf",  "dng",  "pef", "srw",
    "x3f", "mrw",  "psd", "bmp", "jp2", "exv",  "avif", "pgf",  "jxl"};
constexpr std::array<std::string_view, 22> kMedia = {
    "mp4", "m4v", "mkv", "avi", "mov",  "webm", "wmv", "flv",  "mpg",  "mpeg", "vob",
    "3gp", "3g2", "ogv", "mts", "m2ts", "asf",  "rm",  "rmvb", "divx", "mid",  "midi"};
// Office encrypts an Office Open XML document into a compound file that keeps the name.
constexpr std::array<std::string_view, 13> kOfficeOpenXml = {"docx", "docm", "dotx", "dotm", "xlsx",
                                                             "xlsm", "xltx", "xltm", "pptx", "pptm",
                                                             "potx", "potm", "ppsx"};
constexpr std::string_view kCompoundFile = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1";
constexpr std::array<std::string_view, 34> kArchive = {
    "zip", "tar", "gz",   "tgz", "bz2", "tbz2", "xz",  "txz",   "zst",      "lz",  "lz4", "lzma",
    "7z",  "rar", "deb",  "rpm", "jar", "war",  "ear", "apk",   "aab",      "ipa", "iso", "img",
    "dmg", "cab", "cpio", "ar",  "xpi", "whl",  "egg", "nupkg", "squashfs", "snap"};

// Kinds whose magic settles them whatever the name says.
FileKind byMagic(std::string_view head) {
  if (startsWith(head, "%PDF-")) return FileKind::pdf;
  if (startsWith(head, "bplist00")) return FileKind::binaryPlist;
  if (startsWith(head, "PK\x03\x04") || startsWith(head, "PK\x05\x06")) return FileKind::zip;
  // Images.
  if (startsWith(head, "\xFF\xD8\xFF") || startsWith(head, "\x89PNG\r\n\x1A\n") ||
      startsWith(head, "GIF87a") || startsWith(head, "GIF89a") ||
      startsWith(head, std::string_view("II*\0", 4)) ||
      startsWith(head, std::string_view("MM\0*", 4)) ||
      (startsWith(head, "RIFF") && at(head, 8, "WEBP")) ||
      (at(head, 4, "ftyp") &&
       (at(head, 8, "heic") || at(head, 8, "heix") || at(head, 8, "mif1") || at(head, 8, "avif"))))
    return FileKind::image;
  // Audio.
  if (startsWith(head, "ID3") || startsWith(head, "fLaC") || startsWith(head, "OggS") ||
      (startsWith(head, "RIFF") && at(head, 8, "WAVE")) ||
      (startsWith(head, "FORM") && (at(head, 8, "AIFF") || at(head, 8, "AIFC"))) ||
      (at(head, 4, "ftyp") && (at(head, 8, "M4A ") || at(head, 8, "M4B "))))
    return FileKind::audio;
  // Video and other media.
  if (at(head, 4, "ftyp") || startsWith(head, "\x1A\x45\xDF\xA3") ||
      (startsWith(head, "RIFF") && at(head, 8, "AVI ")) ||
      startsWith(head, std::string_view("\0\0\x01\xBA", 4)) || startsWith(head, "FLV\x01"))
    return FileKind::media;
  // Archives and compressed files.
  if (startsWith(head, "\x1F\x8B") || startsWith(head, "BZh") ||
      startsWith(head, std::string_view("\xFD"
                                        "7zXZ\0",
                                        6)) ||
      startsWith(head, "\x28\xB5\x2F\xFD") || startsWith(head, "7z\xBC\xAF\x27\x1C") ||
      startsWith(head, "Rar!\x1A\x07") || startsWith(head, "!<arch>\n") ||
      startsWith(head, "\xED\xAB\xEE\xDB") || startsWith(head, "MSCF") || at(head, 257, "ustar"))
    return FileKind::archive;
  // Programs, object files, databases and other binaries that may hold no NUL at first.
  if (startsWith(head,
                 "\x7F"
                 "ELF") ||
      startsWith(head, "\xCF\xFA\xED\xFE") || startsWith(head, "\xCE\xFA\xED\xFE") ||
      startsWith(head, "\xCA\xFE\xBA\xBE") || startsWith(head, std::string_view("\0asm", 4)) ||
      startsWith(head, "SQLite format 3") || startsWith(head, kCompoundFile))
    return FileKind::binary;
  return FileKind::text;  // not settled by the magic
}

// Whether text starts like an HTML document: a doctype or an <html> or <head> tag after white
// space, a byte order mark and comments.
bool startsLikeHtml(std::string_view head) {
  if (startsWith(head, "\xEF\xBB\xBF")) head.remove_prefix(3);
  for (;;) {
    while (!head.empty() && std::isspace(static_cast<unsigned char>(head.front())))
      head.remove_prefix(1);
    if (!startsWith(head, "<!--")) break;
    const size_t end = head.find("-->");
    if (end == std::string_view::npos) return false;
    head.remove_prefix(end + 3);
  }
  char lower[16] = {};
  for (size_t i = 0; i < sizeof lower - 1 && i < head.size(); ++i)
    lower[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(head[i])));
  const std::string_view start(lower);
  return startsWith(start, "<!doctype html") || startsWith(start, "<html") ||
         startsWith(start, "<head");
}

}  // namespace

std::string_view extensionOf(std::string_view name, char (&buffer)[16]) {
  const size_t slash = name.rfind('/');
  if (slash != std::string_view::npos) name.remove_prefix(slash + 1);
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0 || name.size() - dot - 1 >= sizeof buffer)
    return {};
  const std::string_view extension = name.substr(dot + 1);
  for (size_t i = 0; i < extension.size(); ++i)
    buffer[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(extension[i])));
  return {buffer, extension.size()};
}

bool looksLikeText(std::string_view head) {
  if (startsWith(head, "\xFF\xFE") || startsWith(head, "\xFE\xFF") ||
      startsWith(head, std::string_view("\0\0\xFE\xFF", 4)))
    return true;
  return head.find('\0') == std::string_view::npos;
}

FileKind fileKind(std::string_view head, std::string_view name) {
  const FileKind magic = byMagic(head);
  char buffer[16];
  const std::string_view extension = extensionOf(name, buffer);
  // Ogg and Matroska-like containers hold video as well as sound: the name tells them apart.
  if (magic == FileKind::audio && among(extension, kMedia)) return FileKind::media;
  if (startsWith(head, kCompoundFile) && among(extension, kOfficeOpenXml))
    return FileKind::encryptedOffice;
  if (magic != FileKind::text) return magic;
  if (among(extension, kAudio)) return FileKind::audio;
  if (among(extension, kImage)) return FileKind::image;
  if (among(extension, kMedia)) return FileKind::media;
  if (among(extension, kArchive)) return FileKind::archive;
  if (!looksLikeText(head)) return FileKind::binary;
  if (extension == "html" || extension == "htm" || extension == "xhtml" || startsLikeHtml(head))
    return FileKind::html;
  return FileKind::text;
}

}  // namespace vantle::app::content
