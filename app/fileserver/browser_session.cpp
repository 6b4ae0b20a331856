// The paired browser's cookie, form and site check.
#include "app/fileserver/browser_session.hpp"

#include "link/ascii_case.hpp"
#include "platform/percent_decoding.hpp"

namespace vantle::app::fileserver {
namespace {

// 400 days in seconds: browsers cap a cookie's life there.
constexpr const char* kMaxAgeSeconds = "34560000";

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

}  // namespace

std::string browserCookie(const std::string& secret) {
  std::string cookie(kBrowserCookie);
  cookie.append("=").append(secret).append("; Max-Age=").append(kMaxAgeSeconds);
  cookie.append("; Path=/; Secure; HttpOnly; SameSite=Strict");
  return cookie;
}

std::string clearedBrowserCookie() {
  std::string cookie(kBrowserCookie);
  cookie.append("=; Max-Age=0; Path=/; Secure; HttpOnly; SameSite=Strict");
  return cookie;
}

std::string cookieSecret(std::string_view cookieHeader) {
  while (!cookieHeader.empty()) {
    size_t end = cookieHeader.find(';');
    std::string_view pair = trimmed(cookieHeader.substr(0, end));
    cookieHeader =
        end == std::string_view::npos ? std::string_view() : cookieHeader.substr(end + 1);
    size_t equals = pair.find('=');
    if (equals != std::string_view::npos && pair.substr(0, equals) == kBrowserCookie) {
      return std::string(pair.substr(equals + 1));
    }
  }
  return "";
}

bool isFormBody(std::string_view contentType) {
  std::string_view type = trimmed(contentType.substr(0, contentType.find(';')));
  return link::sameIgnoringAsciiCase(type, "application/x-www-form-urlencoded");
}

std::optional<std::string> formField(std::string_view body, std::string_view name) {
  while (!body.empty()) {
    size_t end = body.find('&');
    std::string_view pair = body.substr(0, end);
    body = end == std::string_view::npos ? std::string_view() : body.substr(end + 1);
    size_t equals = pair.find('=');
    auto key = platform::percentDecoded(pair.substr(0, equals));
    if (!key || *key != name) continue;
    if (equals == std::string_view::npos) return std::string();
    return platform::percentDecoded(pair.substr(equals + 1));
  }
  return std::nullopt;
}

std::string suggestedBrowserName(const std::vector<std::string>& taken) {
  for (size_t n = 1;; ++n) {
    std::string name = n == 1 ? "Browser" : "Browser-" + std::to_string(n);
    bool free = std::none_of(taken.begin(), taken.end(), [&](const std::string& other) {
      return link::sameIgnoringAsciiCase(name, other);
    });
    if (free) return name;
  }
}

bool isOwnSiteRequest(const RequestSite& site) {
  // Every current browser sends Sec-Fetch-Site: "same-origin" from the server's own page, "none"
  // for what the person typed or bookmarked. "same-site" is another port or name of the same
  // site, which is another server as far as this one knows.
  if (!site.fetchSite.empty()) return site.fetchSite == "same-origin" || site.fetchSite == "none";
  if (site.method == "GET" || site.method == "HEAD") return true;
  if (site.origin.empty()) return true;
  return link::sameIgnoringAsciiCase(site.origin, "https://" + site.host);
}

}  // namespace vantle::app::fileserver
