// libFuzzer target for what the file server reads from a browser: its Cookie header, its pairing
// form and the headers that say where a request came from. No input may crash or leak them; the
// secret found in a Cookie header is a whole cookie's value, which given back as that cookie is
// found again; and a form field that decodes is found again once encoded as a browser would.
//
// The input is split at its first two newlines: the Cookie header (also read as the form's
// body), the Origin and Sec-Fetch-Site, and the Host.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "app/fileserver/browser_session.hpp"

namespace {

void broken(const char* promise) {
  std::fprintf(stderr, "browser_fuzzer: broken promise: %s\n", promise);
  __builtin_trap();
}

std::string_view nextLine(std::string_view& text) {
  size_t end = text.find('\n');
  std::string_view line = text.substr(0, end);
  text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
  return line;
}

// Every byte percent-encoded, as a form may send it.
std::string encoded(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) out.append({'%', kHex[c >> 4], kHex[c & 15]});
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vantle::app::fileserver;
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  const std::string_view header = nextLine(rest);
  const std::string_view site = nextLine(rest);

  const std::string secret = cookieSecret(header);
  if (header.find(secret) == std::string_view::npos) broken("the secret is part of the header");
  if (secret.find(';') != std::string::npos) broken("the secret is one cookie's value");
  const bool plain = secret.find_first_of(" \t") == std::string::npos;
  if (plain && cookieSecret(browserCookie(secret)) != secret) {
    broken("the cookie given back holds the secret");
  }

  if (auto name = formField(header, "name")) {
    if (formField("other=1&name=" + encoded(*name), "name") != *name) {
      broken("an encoded field decodes to what it was");
    }
  }
  (void)isFormBody(header);

  const size_t space = site.find(' ');
  RequestSite request{"POST", std::string(rest), std::string(site.substr(0, space)),
                      space == std::string_view::npos ? "" : std::string(site.substr(space + 1))};
  const bool allowed = isOwnSiteRequest(request);
  if (!request.fetchSite.empty() && request.fetchSite != "same-origin" &&
      request.fetchSite != "none" && allowed) {
    broken("another site's fetch is refused");
  }
  return 0;
}
