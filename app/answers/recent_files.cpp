// The files the desktop says were used recently.
#include "app/answers/recent_files.hpp"

#include <algorithm>
#include <ctime>

#include "platform/text_file.hpp"
#include "platform/user_folders.hpp"

namespace vantle::app {
namespace {

// The value of `name="..."` inside one element's start tag, or nothing.
std::string_view attribute(std::string_view tag, std::string_view name) {
  std::string key(" ");
  key.append(name).append("=\"");
  size_t start = tag.find(key);
  if (start == std::string_view::npos) return {};
  start += key.size();
  size_t end = tag.find('"', start);
  return end == std::string_view::npos ? std::string_view() : tag.substr(start, end - start);
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "file:///home/me/a%20b.txt" → "/home/me/a b.txt"; "&amp;" and the like are XML's escapes of
// the attribute. Empty when it is no local file address or is malformed.
std::string filePath(std::string_view address) {
  constexpr std::string_view kScheme = "file://";
  if (address.substr(0, kScheme.size()) != kScheme) return "";
  address.remove_prefix(kScheme.size());
  if (address.empty() || address.front() != '/') return "";  // a host name: not this machine's
  std::string path;
  for (size_t i = 0; i < address.size(); ++i) {
    if (address[i] == '%') {
      if (i + 2 >= address.size()) return "";
      int high = hexValue(address[i + 1]);
      int low = hexValue(address[i + 2]);
      if (high < 0 || low < 0) return "";
      path += static_cast<char>(high * 16 + low);
      i += 2;
    } else if (address.substr(i, 5) == "&amp;") {
      path += '&';
      i += 4;
    } else {
      path += address[i];
    }
  }
  return path;
}

// "2026-12-16T09:30:00.123456Z" → seconds since 1970; 0 when it does not read.
double isoTime(std::string_view text) {
  tm parts{};
  std::string copy(text.substr(0, 19));
  if (copy.size() < 19 || !strptime(copy.c_str(), "%Y-%m-%dT%H:%M:%S", &parts)) return 0;
  return static_cast<double>(timegm(&parts));
}

}  // namespace

std::vector<RecentFile> parseRecentlyUsed(std::string_view document) {
  std::vector<RecentFile> files;
  for (size_t at = document.find("<bookmark "); at != std::string_view::npos;
       at = document.find("<bookmark ", at + 1)) {
    size_t end = document.find('>', at);
    if (end == std::string_view::npos) break;
    std::string_view tag = document.substr(at, end - at);
    std::string path = filePath(attribute(tag, "href"));
    if (path.empty()) continue;
    double time = std::max(isoTime(attribute(tag, "modified")), isoTime(attribute(tag, "visited")));
    files.push_back({std::move(path), time});
  }
  std::stable_sort(files.begin(), files.end(),
                   [](const RecentFile& a, const RecentFile& b) { return a.time > b.time; });
  return files;
}

std::vector<RecentFile> desktopRecentFiles() {
  auto content = platform::readTextFile(platform::dataHome() + "/recently-used.xbel");
  auto* text = std::get_if<std::string>(&content);
  return text ? parseRecentlyUsed(*text) : std::vector<RecentFile>{};
}

}  // namespace vantle::app
