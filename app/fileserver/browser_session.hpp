// A paired browser's side of the file server: the cookie that carries its secret, the pairing
// form it sends, and the check that keeps other sites from using that cookie.
//
// A browser sends its cookie with every request to the server, whichever page made the request,
// so a cookie alone does not show that the person asked. The cookie is SameSite=Strict (a
// browser leaves it off requests that another site starts) and a request that changes or returns
// data is refused as well when the browser's own headers say that another site made it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantle::app::fileserver {

// The cookie's name. The __Host- prefix makes a browser refuse the cookie unless it is Secure,
// has Path=/ and no Domain: no other host, nor a plain-HTTP page, can set or shadow it.
inline constexpr std::string_view kBrowserCookie = "__Host-vantle";

// The Set-Cookie value that gives a browser its secret, kept for 400 days (the longest a browser
// keeps any cookie).
std::string browserCookie(const std::string& secret);

// The Set-Cookie value that makes the browser drop its secret.
std::string clearedBrowserCookie();

// The secret in a Cookie header ("a=1; __Host-vantle=SECRET"), or "" when it has none.
std::string cookieSecret(std::string_view cookieHeader);

// Whether a request's body is an HTML form's (application/x-www-form-urlencoded, with or without
// parameters).
bool isFormBody(std::string_view contentType);

// The value of a field of a form-encoded body, decoded ('+' and %XX), or nothing when the field
// is missing or badly encoded. The first field of that name counts.
std::optional<std::string> formField(std::string_view body, std::string_view name);

// The name the pairing form suggests: "Browser", or "Browser-N" with the smallest N from 2 that
// no paired computer has (ASCII case ignored), since pairing under a name that is taken replaces
// that computer.
std::string suggestedBrowserName(const std::vector<std::string>& taken);

// What a browser says of where a request came from.
struct RequestSite {
  std::string method;
  // The Host header: the server as the browser named it.
  std::string host;
  // Origin and Sec-Fetch-Site, "" when absent.
  std::string origin;
  std::string fetchSite;
};

// Whether a cookie-authenticated request may be served: false when Sec-Fetch-Site names another
// site, or (for a browser too old to send it) when a request other than GET or HEAD has an Origin
// that is not this server's. A request with neither header is not a browser's at all: no page
// could have made it.
bool isOwnSiteRequest(const RequestSite& site);

}  // namespace vantle::app::fileserver
