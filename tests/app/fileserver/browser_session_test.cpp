// A paired browser's cookie, its pairing form, the name the form suggests, and the check that
// tells the server's own page from another site.
#include "app/fileserver/browser_session.hpp"

#include <gtest/gtest.h>

namespace vantle::app::fileserver {
namespace browser_session_test {
namespace {

// Checks the browser side of pairing with plain strings, without a server. `browserCookie` writes
// the header that `cookieSecret` must later find again among other cookies; `isFormBody` and
// `formField` read the pairing form, and `suggestedBrowserName` fills in its name.
// `isOwnSiteRequest` judges a request from its method, host, origin and Sec-Fetch-Site. Most tests
// are tables, and their failure messages print the input of the case.
TEST(BrowserCookieTest, KeepsTheSecretFromScriptsOtherSitesAndPlainHttp) {
  // Browsers accept a `__Host-` cookie only with Secure, with Path=/ and without a Domain, so
  // dropping one of these would lose the cookie. Max-Age is in seconds: 34560000 is 400 days.
  EXPECT_EQ(browserCookie("S3cr-t_"),
            "__Host-vantle=S3cr-t_; Max-Age=34560000; Path=/; Secure; HttpOnly; SameSite=Strict");
  // To clear the cookie, the same name and path are sent with Max-Age=0; with another path it
  // would be a different cookie.
  EXPECT_EQ(clearedBrowserCookie(),
            "__Host-vantle=; Max-Age=0; Path=/; Secure; HttpOnly; SameSite=Strict");
}

TEST(BrowserCookieTest, FindsItsOwnCookieAmongOthers) {
  struct Case {
    std::string header;
    std::string secret;
  };
  // Names are compared whole and with their case, spaces around a pair are ignored, and the first
  // of two equal names wins. An absent cookie gives "".
  const Case cases[] = {
      {"__Host-vantle=abc", "abc"},
      {"theme=dark; __Host-vantle=abc; lang=en", "abc"},
      {"theme=dark;__Host-vantle=abc", "abc"},
      {"  __Host-vantle=abc  ", "abc"},
      {"__Host-vantle=first; __Host-vantle=second", "first"},
      // Names that only look like it.
      {"vantle=abc; x__Host-vantle=def; __Host-vantle2=ghi", ""},
      {"__host-vantle=abc", ""},
      {"", ""},
      {";;", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(cookieSecret(c.header), c.secret) << c.header;
}

TEST(PairingFormTest, TellsAFormFromJsonByItsContentType) {
  EXPECT_TRUE(isFormBody("application/x-www-form-urlencoded"));
  // The type is compared without regard to case, and parameters after the semicolon are ignored.
  EXPECT_TRUE(isFormBody("Application/X-WWW-Form-Urlencoded; charset=UTF-8"));
  EXPECT_FALSE(isFormBody("application/json"));
  EXPECT_FALSE(isFormBody("multipart/form-data; boundary=x"));
  EXPECT_FALSE(isFormBody(""));
}

TEST(PairingFormTest, DecodesTheFieldAsked) {
  struct Case {
    std::string body;
    std::optional<std::string> name;
  };
  // The body is split at `&` and `=` before anything is decoded, so `%26` can put an ampersand
  // inside a value. A plus sign means a space, and `%2B` a real plus. Field names are decoded as
  // well: `na%6De` is `name`. A field without a value gives "", which differs from a missing
  // field.
  const Case cases[] = {
      {"name=Browser", "Browser"},
      {"other=1&name=My+phone", "My phone"},
      {"name=caf%C3%A9%2Bt%26a", "caf\xc3\xa9+t&a"},
      {"na%6De=x", "x"},
      {"name=", ""},
      {"name", ""},
      {"name=first&name=second", "first"},
      {"username=x", std::nullopt},
      {"", std::nullopt},
      // Broken escapes are not guessed at.
      {"name=a%2", std::nullopt},
      {"name=a%zz", std::nullopt},
      {"name=%", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(formField(c.body, "name"), c.name) << c.body;
}

TEST(PairingFormTest, SuggestsANameThatReplacesNoPairedComputer) {
  EXPECT_EQ(suggestedBrowserName({}), "Browser");
  EXPECT_EQ(suggestedBrowserName({"laptop", "Browser-2"}), "Browser");
  EXPECT_EQ(suggestedBrowserName({"browser"}), "Browser-2");
  // Names are compared without regard to case, and the first free number is taken: the plain name
  // and 2 are in use, so 3 is suggested although 4 is taken too.
  EXPECT_EQ(suggestedBrowserName({"Browser", "BROWSER-2", "Browser-4"}), "Browser-3");
}

TEST(OwnSiteTest, RefusesWhatAnotherSiteMade) {
  struct Case {
    RequestSite site;
    bool allowed;
  };
  const Case cases[] = {
      // Browsers that say where a request came from.
      {{"POST", "studio:29056", "https://studio:29056", "same-origin"}, true},
      {{"GET", "studio:29056", "", "none"}, true},
      {{"POST", "studio:29056", "https://evil.example", "cross-site"}, false},
      {{"GET", "studio:29056", "", "cross-site"}, false},
      {{"DELETE", "studio:29056", "https://studio:8443", "same-site"}, false},
      // Sec-Fetch-Site is what counts when both are there.
      {{"POST", "studio:29056", "https://studio:29056", "cross-site"}, false},
      // Browsers that send only Origin.
      {{"POST", "studio:29056", "https://studio:29056", ""}, true},
      {{"POST", "Studio:29056", "https://studio:29056", ""}, true},
      {{"POST", "studio:29056", "https://evil.example", ""}, false},
      {{"POST", "studio:29056", "http://studio:29056", ""}, false},
      {{"DELETE", "studio:29056", "https://studio:29057", ""}, false},
      {{"POST", "studio:29056", "null", ""}, false},
      {{"GET", "studio:29056", "https://evil.example", ""}, true},
      // Neither header: no page made the request.
      {{"POST", "studio:29056", "", ""}, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(isOwnSiteRequest(c.site), c.allowed)
        << c.site.method << " Host " << c.site.host << " Origin " << c.site.origin
        << " Sec-Fetch-Site " << c.site.fetchSite;
  }
}

}  // namespace
}  // namespace browser_session_test
}  // namespace vantle::app::fileserver
