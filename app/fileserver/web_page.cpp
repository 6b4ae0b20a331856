// The small pages around the search page, and the headers all of them share.
#include "app/fileserver/web_page.hpp"

namespace vantle::app::fileserver {
namespace {

// Scripts, styles, images and requests of this server only; no inline script or style, no
// plugins, no <base> that could send the page's links elsewhere, forms posted here only, and no
// other site may frame the page (a framed Pair button could be clicked for the person).
constexpr const char* kContentSecurityPolicy =
    "default-src 'self'; script-src 'self'; style-src 'self'; img-src 'self'; "
    "connect-src 'self'; object-src 'none'; base-uri 'none'; form-action 'self'; "
    "frame-ancestors 'none'";

std::string pageStart(std::string_view title) {
  return "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
         "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>" +
         htmlEscaped(title) +
         "</title>\n<link rel=\"stylesheet\" href=\"/page.css\">\n</head>\n<body>\n<main>\n<h1>" +
         htmlEscaped(title) + "</h1>\n";
}

constexpr const char* kPageEnd = "</main>\n</body>\n</html>\n";

}  // namespace

std::vector<std::pair<std::string, std::string>> pageHeaders() {
  return {{"Content-Security-Policy", kContentSecurityPolicy},
          {"X-Content-Type-Options", "nosniff"},
          {"Referrer-Policy", "no-referrer"},
          {"X-Frame-Options", "DENY"}};
}

std::string htmlEscaped(std::string_view text) {
  std::string escaped;
  escaped.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&':
        escaped += "&amp;";
        break;
      case '<':
        escaped += "&lt;";
        break;
      case '>':
        escaped += "&gt;";
        break;
      case '"':
        escaped += "&quot;";
        break;
      case '\'':
        escaped += "&#39;";
        break;
      default:
        escaped.push_back(c);
    }
  }
  return escaped;
}

std::string messagePage(std::string_view title, std::string_view text) {
  return pageStart(title) + "<p>" + htmlEscaped(text) + "</p>\n" + kPageEnd;
}

std::string howToPairPage(std::string_view serverName) {
  return messagePage("This browser is not paired with " + std::string(serverName),
                     "To search " + std::string(serverName) +
                         " from this browser, run vantle-app --pairing-link on that computer and "
                         "open the link it prints here, within ten minutes.");
}

std::string pairingPage(std::string_view serverName, std::string_view token,
                        std::string_view suggestedName) {
  return pageStart("Pair this browser with " + std::string(serverName)) +
         "<p>Once paired, this browser can search " + htmlEscaped(serverName) +
         "'s index and download the files in it, until you forget it.</p>\n"
         "<form method=\"post\" action=\"/pair/" +
         htmlEscaped(token) +
         "\">\n<label for=\"name\">A name for this browser (letters, digits and punctuation, no "
         "spaces)</label>\n<input id=\"name\" name=\"name\" value=\"" +
         htmlEscaped(suggestedName) +
         "\" required maxlength=\"253\" autocomplete=\"off\" spellcheck=\"false\">\n"
         "<button type=\"submit\">Pair</button>\n</form>\n" +
         kPageEnd;
}

}  // namespace vantle::app::fileserver
