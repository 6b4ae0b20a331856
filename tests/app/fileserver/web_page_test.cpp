// The pages around the search page: what they put in is text, never markup, and every page
// comes with a policy that runs no inline script.
#include "app/fileserver/web_page.hpp"

#include <gtest/gtest.h>

#include <map>

namespace vantle::app::fileserver {
namespace web_page_test {
namespace {

TEST(WebPageTest, EscapesEveryCharacterThatMakesMarkup) {
  EXPECT_EQ(htmlEscaped("<img src=x onerror=\"alert('1')\"> & more"),
            "&lt;img src=x onerror=&quot;alert(&#39;1&#39;)&quot;&gt; &amp; more");
  EXPECT_EQ(htmlEscaped("plain caf\xc3\xa9"), "plain caf\xc3\xa9");
}

TEST(WebPageTest, PutsNamesIntoThePagesAsText) {
  const std::string hostile = "<script>alert(1)</script>\"'";
  const std::string escaped = htmlEscaped(hostile);
  for (const std::string& page : {pairingPage(hostile, "tok", hostile), howToPairPage(hostile),
                                  messagePage(hostile, hostile)}) {
    EXPECT_EQ(page.find("<script>"), std::string::npos) << page;
    EXPECT_NE(page.find(escaped), std::string::npos) << page;
  }
  const std::string pairing = pairingPage("studio", "Tok_-1", "Browser-2");
  EXPECT_NE(pairing.find("<h1>Pair this browser with studio</h1>"), std::string::npos);
  EXPECT_NE(pairing.find("<form method=\"post\" action=\"/pair/Tok_-1\">"), std::string::npos);
  EXPECT_NE(pairing.find("name=\"name\" value=\"Browser-2\""), std::string::npos);
  EXPECT_NE(howToPairPage("studio").find("vantle-app --pairing-link"), std::string::npos);
}

TEST(WebPageTest, PagesCarryNoInlineScriptAndAPolicyThatForbidsIt) {
  std::map<std::string, std::string> headers;
  for (const auto& [name, value] : pageHeaders()) headers[name] = value;
  EXPECT_TRUE(headers["Content-Security-Policy"].starts_with("default-src 'self'; "));
  EXPECT_NE(headers["Content-Security-Policy"].find("script-src 'self';"), std::string::npos);
  EXPECT_EQ(headers["Content-Security-Policy"].find("unsafe-inline"), std::string::npos);
  EXPECT_EQ(headers["X-Content-Type-Options"], "nosniff");
  EXPECT_EQ(headers["Referrer-Policy"], "no-referrer");
  // The search page's only script is the one it loads; no handler is written into it.
  const std::string page(kSearchPage);
  EXPECT_NE(page.find("<script src=\"/page.js\" defer></script>"), std::string::npos);
  EXPECT_EQ(page.find("<script>"), std::string::npos);
  EXPECT_EQ(page.find(" on"), std::string::npos);
  EXPECT_NE(page.find("name=\"viewport\""), std::string::npos);
  EXPECT_EQ(std::string(kPageScript).find("innerHTML"), std::string::npos);
}

}  // namespace
}  // namespace web_page_test
}  // namespace vantle::app::fileserver
