// A browser paired with the real app's file server, spoken to over HTTPS as a browser would:
// the pairing link's page and form, the cookie it gets, what that cookie opens, what it does not
// open when another site sends it, and forgetting it.
#include <gtest/gtest.h>
#include <httplib.h>

#include <csignal>
#include <nlohmann/json.hpp>
#include <regex>

#include "tests/e2e/other_computer_app.hpp"
#include "tests/e2e/real_app.hpp"
#include "tests/support/run_process.hpp"

namespace vantle::e2e {
namespace app_browser_test {
namespace {

// Pairs browsers with a server made anew for each test and checks what their requests get back.
// token() takes a link from the server, sendForm() posts the pairing form to it, and pairBrowser()
// joins the two and cuts the secret out of the returned cookie. ownPage() puts that secret into
// the headers of later requests and leaves the cookie out when it is empty, which is what
// pairBrowser() returns on failure. A file is served only once it is indexed, so searchFinding()
// has to find it before a test counts on what /file answers.
class AppBrowserTest : public AppTest {
 protected:
  // Must stay above site, whose initializer asks it for the port: members are built in the order
  // they are declared.
  OtherComputerApp server{freePort()};
  const std::string site = "https://127.0.0.1:" + std::to_string(server.port());

  // The server may answer a refused request without reading its body and close the
  // connection; the client's goodbye to the closed socket must not end the test with SIGPIPE.
  void SetUp() override { previousPipe_ = std::signal(SIGPIPE, SIG_IGN); }
  void TearDown() override {
    // The handler belongs to the whole process, so without this the tests run after this one would
    // ignore SIGPIPE too.
    std::signal(SIGPIPE, previousPipe_);
    AppTest::TearDown();
  }

  // A new client on each call, so no connection is shared and the only cookies sent are those a
  // test puts in its headers.
  std::unique_ptr<httplib::SSLClient> client() {
    auto made = std::make_unique<httplib::SSLClient>("127.0.0.1", server.port());
    made->enable_server_certificate_verification(false);
    made->set_connection_timeout(5);
    return made;
  }

  // A new link's token.
  std::string token() {
    const std::string link = server.pairingLink();
    // The six skipped characters are "/pair/" itself. In "/pair/abc?fingerprint=" start lands on
    // the a and the ? is 3 further on, which cuts out "abc"; with no ? substr stops at the end of
    // the link.
    const size_t start = link.find("/pair/") + 6;
    return link.substr(start, link.find('?') - start);
  }

  // Headers of the server's own page, and the cookie when there is one.
  httplib::Headers ownPage(const std::string& secret = "") {
    httplib::Headers headers{{"Origin", site}, {"Sec-Fetch-Site", "same-origin"}};
    // The other cookie comes first so that the server has to look for its own by name instead of
    // reading the start of the header.
    if (!secret.empty()) headers.emplace("Cookie", "theme=dark; __Host-vantle=" + secret);
    return headers;
  }

  // The pairing form as the pairing page sends it.
  httplib::Result sendForm(const std::string& token, const std::string& body,
                           httplib::Headers headers) {
    return client()->Post("/pair/" + token, headers, body, "application/x-www-form-urlencoded");
  }

  // Pairs a browser under `name`; its secret.
  std::string pairBrowser(const std::string& name) {
    auto paired = sendForm(token(), "name=" + name, ownPage());
    // EXPECT and a return, because the ASSERT macros return nothing and cannot be used in a
    // function that returns a string.
    EXPECT_TRUE(paired);
    if (!paired) return "";
    EXPECT_EQ(paired->status, 303) << paired->body;
    std::smatch cookie;
    // Has to be a named string: the match keeps iterators into it, and cookie[1] is read through
    // them below.
    const std::string set = paired->get_header_value("Set-Cookie");
    if (!std::regex_match(set, cookie, std::regex("__Host-vantle=([A-Za-z0-9_-]{43}); .*"))) {
      ADD_FAILURE() << set;
      return "";
    }
    return cookie[1];
  }

  // Searches with the cookie until `name` is found (the index may still be walking).
  nlohmann::json searchFinding(const std::string& secret, const std::string& query,
                               const std::string& name) {
    // Outlives the tries, so the last readable answer is returned even when the name never turned
    // up, and null when no try got a 200. Callers have to check what they got.
    nlohmann::json found;
    waitUntil([&] {
      auto answer = client()->Post("/search", ownPage(secret),
                                   nlohmann::json{{"query", query}}.dump(), "application/json");
      if (!answer || answer->status != 200) return false;
      found = nlohmann::json::parse(answer->body);
      // Looks through the answer as JSON text, so any field may hold the name; a quote or
      // backslash in it would be escaped there and not match.
      return found.dump().find(name) != std::string::npos;
    });
    return found;
  }

 private:
  void (*previousPipe_)(int) = SIG_DFL;
};

// One link is carried through most of the test, so the order counts: what must leave it usable
// comes first, then the form that pairs, then the tries that must fail because it is spent.
TEST_F(AppBrowserTest, OpeningThePairingLinkSpendsNothingAndTheFormPairsTheBrowser) {
  const std::string link = token();
  for (int opened = 0; opened < 2; ++opened) {
    auto page = client()->Get("/pair/" + link + "?fingerprint=" + std::string(64, '0'));
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    EXPECT_EQ(page->get_header_value("Content-Type"), "text/html; charset=utf-8");
    EXPECT_TRUE(
        page->get_header_value("Content-Security-Policy").starts_with("default-src 'self';"));
    EXPECT_EQ(page->get_header_value("Cache-Control"), "no-store");
    EXPECT_NE(page->body.find("<h1>Pair this browser with 127.0.0.1</h1>"), std::string::npos);
    EXPECT_NE(page->body.find("action=\"/pair/" + link + "\""), std::string::npos);
    EXPECT_NE(page->body.find("value=\"Browser\""), std::string::npos);
  }

  // A name that is refused, and a form another site sent, leave the link as it was.
  auto spaced = sendForm(link, "name=my+phone", ownPage());
  ASSERT_TRUE(spaced);
  // The + stands for a space, so the name is "my phone". The headers are those of the server's own
  // page, which leaves the name as the reason for the refusal.
  EXPECT_EQ(spaced->status, 400);
  EXPECT_FALSE(spaced->has_header("Set-Cookie"));
  auto forged = sendForm(link, "name=phone",
                         {{"Origin", "https://evil.example"}, {"Sec-Fetch-Site", "cross-site"}});
  ASSERT_TRUE(forged);
  EXPECT_EQ(forged->status, 403);
  EXPECT_FALSE(forged->has_header("Set-Cookie"));

  auto paired = sendForm(link, "name=phone", ownPage());
  ASSERT_TRUE(paired);
  EXPECT_EQ(paired->status, 303);
  EXPECT_EQ(paired->get_header_value("Location"), "/");
  // Browsers take a cookie with the __Host- prefix only if it is Secure, has Path=/ and names no
  // Domain, so the attributes are matched whole. Max-Age is 34560000 / 86400 = 400 days.
  EXPECT_TRUE(std::regex_match(paired->get_header_value("Set-Cookie"),
                               std::regex("__Host-vantle=[A-Za-z0-9_-]{43}; Max-Age=34560000; "
                                          "Path=/; Secure; HttpOnly; SameSite=Strict")))
      << paired->get_header_value("Set-Cookie");
  // "__Host-vantle=" is 14 characters long, so the secret starts at 14, and the pattern above asks
  // for 43 after it.
  const std::string secret = paired->get_header_value("Set-Cookie").substr(14, 43);
  // Kept as a digest, among the paired computers.
  const std::string kept = server.pairedFile();
  EXPECT_NE(kept.find("\"phone\""), std::string::npos) << kept;
  EXPECT_EQ(kept.find(secret), std::string::npos) << kept;

  // Spent now: neither its page nor its form pairs anything again.
  auto reopened = client()->Get("/pair/" + link);
  ASSERT_TRUE(reopened);
  EXPECT_EQ(reopened->status, 403);
  EXPECT_NE(reopened->body.find("used already"), std::string::npos);
  auto replayed = sendForm(link, "name=tablet", ownPage());
  ASSERT_TRUE(replayed);
  EXPECT_EQ(replayed->status, 403);
  EXPECT_EQ(server.pairedFile().find("tablet"), std::string::npos);
  // The next browser is offered a name that would not replace this one.
  auto next = client()->Get("/pair/" + token());
  ASSERT_TRUE(next);
  EXPECT_NE(next->body.find("value=\"Browser\""), std::string::npos);
  pairBrowser("Browser");
  // "Browser" has just been taken, so the page now offers the next free name.
  next = client()->Get("/pair/" + token());
  ASSERT_TRUE(next);
  EXPECT_NE(next->body.find("value=\"Browser-2\""), std::string::npos);
}

TEST_F(AppBrowserTest, TheCookieOpensThePageTheSearchAndTheFiles) {
  const std::string secret = pairBrowser("phone");
  ASSERT_FALSE(secret.empty());

  struct Asset {
    std::string path;
    std::string type;
    std::string holds;
  };
  for (const Asset& asset : {Asset{"/", "text/html; charset=utf-8", "src=\"/page.js\""},
                             Asset{"/page.js", "text/javascript; charset=utf-8", "textContent"},
                             Asset{"/page.css", "text/css; charset=utf-8", "#results"}}) {
    auto got = client()->Get(asset.path, ownPage(secret));
    ASSERT_TRUE(got) << asset.path;
    EXPECT_EQ(got->status, 200) << asset.path;
    EXPECT_EQ(got->get_header_value("Content-Type"), asset.type);
    EXPECT_TRUE(got->get_header_value("Content-Security-Policy").starts_with("default-src 'self';"))
        << asset.path;
    EXPECT_EQ(got->get_header_value("X-Content-Type-Options"), "nosniff");
    EXPECT_NE(got->body.find(asset.holds), std::string::npos) << asset.path;
  }

  const std::string report = server.box.home + "/shared/report.txt";
  // Comes before the download because /file serves indexed files only, and this waits until the
  // report is one.
  nlohmann::json found = searchFinding(secret, "report", report);
  ASSERT_TRUE(found.contains("results")) << found;
  ASSERT_EQ(found["results"].size(), 1u) << found;
  EXPECT_EQ(found["results"][0]["path"], report);

  auto file =
      client()->Get("/file?path=" + httplib::detail::encode_query_param(report), ownPage(secret));
  ASSERT_TRUE(file);
  EXPECT_EQ(file->status, 200);
  EXPECT_EQ(file->body, "on the other computer");
  EXPECT_EQ(file->get_header_value("Content-Disposition"),
            "attachment; filename*=UTF-8''report.txt");
  // Indexed files only, as for a computer.
  auto outside = client()->Get("/file?path=%2Fetc%2Fpasswd", ownPage(secret));
  ASSERT_TRUE(outside);
  // /etc/passwd is there on any ordinary Linux system, so the 404 comes from the index and not
  // from a missing file.
  EXPECT_EQ(outside->status, 404);
}

TEST_F(AppBrowserTest, RefusesWhatHasNoKnownSecretAndWhatAnotherSiteSent) {
  const std::string secret = pairBrowser("phone");
  ASSERT_FALSE(secret.empty());
  const std::string report = server.box.home + "/shared/report.txt";
  // Waits until the report is indexed; before that, an answer that leaves it out would prove
  // nothing.
  searchFinding(secret, "report", report);
  // As long as a real secret and made of allowed characters, so it is refused for being unknown
  // and not for its shape.
  const std::string wrong(43, 'A');
  // This and the next two header sets carry the valid cookie, so only where the request comes from
  // can get it refused.
  const httplib::Headers evil{{"Origin", "https://evil.example"},
                              {"Cookie", "__Host-vantle=" + secret}};
  const httplib::Headers crossSite{{"Sec-Fetch-Site", "cross-site"},
                                   {"Cookie", "__Host-vantle=" + secret}};
  // To a browser another port on the same host is the same site, so SameSite=Strict still sends
  // the cookie there. The origin differs though, and the server has to tell by these headers.
  const httplib::Headers sameSite{{"Sec-Fetch-Site", "same-site"},
                                  {"Origin", "https://127.0.0.1:1"},
                                  {"Cookie", "__Host-vantle=" + secret}};
  const std::string filePath = "/file?path=" + httplib::detail::encode_query_param(report);
  struct Case {
    std::string what;
    std::string method;
    std::string path;
    httplib::Headers headers;
    int status;
  };
  // The 401 rows have the own page's headers and a missing or wrong cookie, the 403 rows a good
  // cookie and foreign headers, so the status tells which check refused.
  const std::vector<Case> cases = {
      {"no cookie", "GET", "/", ownPage(), 401},
      {"a wrong cookie", "GET", "/", ownPage(wrong), 401},
      {"no cookie", "POST", "/search", ownPage(), 401},
      {"a wrong cookie", "POST", "/search", ownPage(wrong), 401},
      {"no cookie", "GET", filePath, ownPage(), 401},
      {"a wrong cookie", "GET", filePath, ownPage(wrong), 401},
      {"no cookie", "GET", "/page.js", ownPage(), 401},
      {"a wrong cookie", "DELETE", "/pair", ownPage(wrong), 401},
      {"another site's Origin", "POST", "/search", evil, 403},
      {"another site's Origin", "DELETE", "/pair", evil, 403},
      {"a cross-site fetch", "POST", "/search", crossSite, 403},
      {"a cross-site fetch", "GET", filePath, crossSite, 403},
      {"a cross-site fetch", "GET", "/", crossSite, 403},
      {"a same-site fetch from another port", "POST", "/search", sameSite, 403},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method + " " + c.path + " with " + c.what);
    httplib::Request request;
    request.method = c.method;
    request.path = c.path;
    request.headers = c.headers;
    if (c.method == "POST") {
      request.body = R"({"query": "report"})";
      request.set_header("Content-Type", "application/json");
    }
    auto answer = client()->send(request);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, c.status);
    // Nothing of what the server holds comes back.
    EXPECT_EQ(answer->body.find("report"), std::string::npos) << answer->body;
    EXPECT_EQ(answer->body.find("on the other computer"), std::string::npos);
    if (c.status == 401 && c.path == "/") {
      EXPECT_NE(answer->body.find("vantle-app --pairing-link"), std::string::npos) << answer->body;
      EXPECT_EQ(answer->get_header_value("Content-Type"), "text/html; charset=utf-8");
    }
  }
  // The forged forget forgot nothing.
  EXPECT_NE(server.pairedFile().find("\"phone\""), std::string::npos);
  // With the secret gone no try would get a 200, and the null that comes back counts as empty.
  EXPECT_FALSE(searchFinding(secret, "report", report).empty());
}

TEST_F(AppBrowserTest, ForgettingTheBrowserDropsItsSecretOnBothSides) {
  const std::string secret = pairBrowser("phone");
  const std::string other = pairBrowser("laptop-browser");
  ASSERT_FALSE(secret.empty());
  // Names no browser: the cookie alone tells the server which one to forget.
  auto forgot = client()->Delete("/pair", ownPage(secret));
  ASSERT_TRUE(forgot);
  EXPECT_EQ(forgot->status, 200);
  // Max-Age=0 makes the browser delete the cookie. Secure and Path=/ have to be there again, or a
  // browser would ignore a Set-Cookie with the __Host- prefix.
  EXPECT_EQ(forgot->get_header_value("Set-Cookie"),
            "__Host-vantle=; Max-Age=0; Path=/; Secure; HttpOnly; SameSite=Strict");
  const std::string kept = server.pairedFile();
  EXPECT_EQ(kept.find("\"phone\""), std::string::npos) << kept;
  EXPECT_NE(kept.find("\"laptop-browser\""), std::string::npos) << kept;

  auto page = client()->Get("/", ownPage(secret));
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 401);
  EXPECT_NE(page->body.find("not paired"), std::string::npos);
  // The browser still holding the forgotten secret is told to drop it.
  EXPECT_EQ(page->get_header_value("Set-Cookie"),
            "__Host-vantle=; Max-Age=0; Path=/; Secure; HttpOnly; SameSite=Strict");
  auto stillPaired = client()->Get("/", ownPage(other));
  ASSERT_TRUE(stillPaired);
  EXPECT_EQ(stillPaired->status, 200);
}

// A lost phone's browser is forgotten from the app's side, with the server on or off.
TEST_F(AppBrowserTest, TheAppListsAndUnpairsBrowsersWithTheServerOnOrOff) {
  const std::string phone = pairBrowser("phone");
  const std::string tablet = pairBrowser("tablet");
  ASSERT_FALSE(tablet.empty());
  // args is a copy, so the program can be put in front of it. It runs in the server's environment
  // and so sees that computer's pairings, not those of the test's own sandbox.
  auto app = [&](std::vector<std::string> args) {
    args.insert(args.begin(), VANTLE_APP);
    return testing::runProcess(args, server.box.environment());
  };
  auto listed = app({"--paired"});
  EXPECT_EQ(listed.status, 0) << listed.err;
  EXPECT_EQ(listed.out, "Paired with this computer's file server:\n  phone\n  tablet\n");

  auto unpaired = app({"--unpair", "phone"});
  EXPECT_EQ(unpaired.status, 0) << unpaired.err;
  EXPECT_EQ(unpaired.out, "Unpaired \"phone\": it must pair again to search this computer\n");
  // The server has not been restarted since the unpairing, so it has to notice the change while
  // running.
  auto page = client()->Get("/", ownPage(phone));
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 401);
  auto again = app({"--unpair", "phone"});
  EXPECT_EQ(again.status, 1);
  EXPECT_EQ(again.err, "vantle-app: \"phone\" is not paired with this computer's file server\n");

  // Off, the server's file is changed all the same, and read again when it starts.
  auto setting = [&](const char* value) {
    auto set = testing::runProcess({VANTLE_BINARY, "settings", "set", "fileServerEnabled", value},
                                   server.box.environment());
    EXPECT_EQ(set.status, 0) << set.err;
  };
  setting("false");
  EXPECT_EQ(app({"--unpair", "tablet"}).status, 0);
  EXPECT_EQ(app({"--paired"}).out, "Nothing is paired with this computer's file server\n");
  setting("true");
  // 0 stands for no answer yet. The wait ends at the first answer of any status, and the check
  // after it shows a wrong one at once instead of running out the time.
  int status = 0;
  EXPECT_TRUE(waitUntil([&] {
    auto answer = client()->Get("/", ownPage(tablet));
    status = answer ? answer->status : 0;
    return status != 0;
  }));
  EXPECT_EQ(status, 401);
}

}  // namespace
}  // namespace app_browser_test
}  // namespace vantle::e2e
