// The file server over real HTTPS on the loopback: what it tells anyone, what it keeps for paired
// computers, pairing with a link's token, downloads with ranges, and the bounds on its clients.
#include "app/fileserver/file_server.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>
#include <vector>

#include "app/index/index_store.hpp"
#include "tests/support/sandbox.hpp"

namespace vantle::app::fileserver {
namespace file_server_test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// The path as a query parameter: every byte but letters and digits percent-encoded.
std::string encoded(const std::string& path) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string text;
  // The byte must be unsigned: for a negative char `isalnum` is undefined and the shift below
  // would index outside the table.
  for (unsigned char c : path) {
    if (std::isalnum(c)) {
      text.push_back(static_cast<char>(c));
    } else {
      // The high four bits give the first digit and the low four the second: a slash, 0x2F,
      // becomes `%2F`.
      text.append({'%', kHex[c >> 4], kHex[c & 15]});
    }
  }
  return text;
}

// Runs a real server on a free port over a small indexed folder. A test calls `start` first, then
// `pair` for a secret, and passes that to `client` to act as a paired computer. The handlers stand
// in for the search and for the person at the screen.
class FileServerTest : public ::testing::Test {
 protected:
  testing::Sandbox sandbox;
  std::string root = sandbox.home + "/shared";
  std::unique_ptr<IndexStore> store;
  // Declared after the store so that it is destroyed before it, because the file handler reads
  // from the store.
  std::unique_ptr<FileServer> server;
  // Atomic, since the handlers count on the server's threads while the test reads on its own.
  std::atomic<int> searches{0};

  void SetUp() override {
    fs::create_directories(root);
    std::ofstream(root + "/notes.txt") << "0123456789";
    store = std::make_unique<IndexStore>(scopesForFolders({root}, sandbox.home), IgnoreRules{},
                                         IndexStore::Options{});
    store->startWalk(0, false);
    // The walk is finished before a test begins, so that no request meets a half-built index.
    store->waitForWalks();
  }

  // What the person at this computer answers a pairing prompt, once `answer` is set.
  std::promise<std::optional<bool>> answer;
  // A shared future can be read more than once, so a second prompt would get the same answer
  // instead of an exception.
  std::shared_future<std::optional<bool>> answered = answer.get_future().share();
  std::atomic<int> prompts{0};

  void start(FileServerOptions options = {}) {
    // The folder is the same at every start within a test, so a second server finds what the first
    // one kept there.
    options.folder = sandbox.dataHome + "/file-server";
    options.hostName = "studio";
    FileServerHandlers handlers;
    // A string returned here is a refusal, which the server answers with 400; JSON becomes the
    // body of a 200. `asked` echoes the query, so a test can see that it arrived.
    handlers.search = [this](const json& body) -> std::variant<json, std::string> {
      ++searches;
      if (body.value("query", "") == "refuse") return std::string("refused");
      return json{{"results", json::array({{{"path", root + "/notes.txt"}}})},
                  {"asked", body.value("query", "")}};
    };
    handlers.openFile = [this](const std::string& path) { return openServedFile(*store, path); };
    handlers.askToPair = [this](const std::string& name) {
      EXPECT_EQ(name, "laptop");
      ++prompts;
      // Blocks the request until the test sets `answer`, just as a prompt waits for a person.
      return answered.get();
    };
    auto started = FileServer::start(std::move(options), std::move(handlers), 0);
    // A failed assertion leaves this function but not the test that called it. The message reads
    // the string alternative only in that case.
    ASSERT_TRUE(std::holds_alternative<std::unique_ptr<FileServer>>(started))
        << std::get<std::string>(started);
    server = std::move(std::get<0>(started));
  }

  std::unique_ptr<httplib::SSLClient> client(const std::string& secret = "") {
    auto made = std::make_unique<httplib::SSLClient>("127.0.0.1", server->port());
    // The client connects by address and has no authority to check the certificate against, so
    // verification is off; the tests compare fingerprints instead.
    made->enable_server_certificate_verification(false);
    made->set_connection_timeout(2);
    made->set_read_timeout(5);
    // Without a secret no Authorization header is sent at all, which is how an unknown computer
    // appears.
    if (!secret.empty()) made->set_bearer_token_auth(secret.c_str());
    return made;
  }

  std::string tokenOf(const std::string& link) {
    // The 6 is the length of `/pair/`; the token runs from there to the question mark before the
    // fingerprint.
    size_t start = link.find("/pair/") + 6;
    return link.substr(start, link.find('?') - start);
  }

  // Pairs a computer named "laptop" through a fresh pairing link and returns its secret.
  std::string pair() {
    auto answer = client()->Post("/pair/" + tokenOf(server->pairingLink()), R"({"name": "laptop"})",
                                 "application/json");
    EXPECT_TRUE(answer);
    // The function returns a string, so it cannot use ASSERT; it gives "" instead of reading an
    // answer that never came.
    if (!answer) return "";
    EXPECT_EQ(answer->status, 200) << answer->body;
    json body = json::parse(answer->body);
    EXPECT_EQ(body["name"], "studio");
    return body["secret"].get<std::string>();
  }
};

TEST_F(FileServerTest, SaysHelloToAnyoneAndNamesItsFingerprintInTheLink) {
  start();
  auto answer = client()->Get("/hello");
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 200);
  // Compared as a whole, so a further field in the greeting would fail here: this is all that a
  // stranger is told.
  EXPECT_EQ(json::parse(answer->body),
            json({{"service", "vantle-file-server"}, {"name", "studio"}, {"version", 1}}));
  std::string link = server->pairingLink();
  // `rfind` with position 0 looks at the start alone, which makes this a test for a prefix.
  EXPECT_EQ(link.rfind("https://studio:" + std::to_string(server->port()) + "/pair/", 0), 0u);
  EXPECT_NE(link.find("?fingerprint=" + server->fingerprint()), std::string::npos);
  EXPECT_EQ(tokenOf(link).size(), 43u);
}

TEST_F(FileServerTest, ServesNothingElseToAComputerThatIsNotPaired) {
  start();
  std::string secret = pair();
  // Nothing, a guess, and a real secret with one character added: the last fails if just the
  // beginning is compared.
  for (const std::string& wrong : {std::string(), std::string("guess"), secret + "x"}) {
    auto asker = client(wrong);
    auto search = asker->Post("/search", R"({"query": "notes"})", "application/json");
    ASSERT_TRUE(search);
    EXPECT_EQ(search->status, 401);
    auto file = asker->Get("/file?path=" + encoded(root + "/notes.txt"));
    ASSERT_TRUE(file);
    EXPECT_EQ(file->status, 401);
    EXPECT_EQ(file->body.find("0123456789"), std::string::npos);
    // An unknown path gives 401 and not 404, so a computer that is not paired cannot find out
    // which paths exist.
    auto unknown = asker->Get("/anything");
    ASSERT_TRUE(unknown);
    EXPECT_EQ(unknown->status, 401);
  }
  // The search handler was never reached, so the refusal comes before any work is done.
  EXPECT_EQ(searches, 0);
}

TEST_F(FileServerTest, APairedComputerSearchesAndIsForgottenWhenItUnpairs) {
  start();
  std::string secret = pair();
  auto asker = client(secret);
  auto search = asker->Post("/search", R"({"query": "notes"})", "application/json");
  ASSERT_TRUE(search);
  ASSERT_EQ(search->status, 200) << search->body;
  EXPECT_EQ(json::parse(search->body)["asked"], "notes");
  auto refused = asker->Post("/search", R"({"query": "refuse"})", "application/json");
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 400);
  EXPECT_EQ(json::parse(refused->body)["error"], "refused");
  auto notJson = asker->Post("/search", "[1,", "application/json");
  ASSERT_TRUE(notJson);
  EXPECT_EQ(notJson->status, 400);

  // The request names no computer: the secret it is sent with tells the server which one to
  // forget. The same secret gets 401 right afterwards.
  auto unpaired = asker->Delete("/pair");
  ASSERT_TRUE(unpaired);
  EXPECT_EQ(unpaired->status, 200);
  auto after = asker->Post("/search", R"({"query": "notes"})", "application/json");
  ASSERT_TRUE(after);
  EXPECT_EQ(after->status, 401);
}

TEST_F(FileServerTest, APairingTokenIsGoodOnceAndAGuessIsRefused) {
  start();
  std::string token = tokenOf(server->pairingLink());
  auto first = client()->Post("/pair/" + token, R"({"name": "laptop"})", "application/json");
  ASSERT_TRUE(first);
  EXPECT_EQ(first->status, 200);
  // The spent token, one of the right length that was never given out, and the spent one with its
  // last character replaced.
  for (const std::string& tried : {token, std::string(43, 'A'), token.substr(0, 42) + "x"}) {
    auto again = client()->Post("/pair/" + tried, R"({"name": "other"})", "application/json");
    ASSERT_TRUE(again);
    EXPECT_EQ(again->status, 403) << tried;
  }
  // A name that is not one is refused before the token is spent.
  std::string fresh = tokenOf(server->pairingLink());
  // Within the raw string `\n` is a JSON escape, so the server receives a name with a real
  // newline. The token must survive this refusal, as the next request uses it successfully.
  auto badName = client()->Post("/pair/" + fresh, R"({"name": "a b\n"})", "application/json");
  ASSERT_TRUE(badName);
  EXPECT_EQ(badName->status, 400);
  auto good = client()->Post("/pair/" + fresh, R"({"name": "tablet"})", "application/json");
  ASSERT_TRUE(good);
  EXPECT_EQ(good->status, 200);
}

TEST_F(FileServerTest, AsksOnePairingQuestionAtATimeAndPairsOnlyWhenAllowed) {
  start();
  // The request blocks until the prompt is answered, so it needs a thread of its own. With a
  // deferred launch it would not begin before `get`, and the loop below would never end.
  auto first = std::async(std::launch::async, [&] {
    return client()->Post("/pair-request", R"({"name": "laptop"})", "application/json");
  });
  while (prompts == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // Sent while the first prompt is surely open. It gets 409 at once instead of waiting in line.
  auto meanwhile = client()->Post("/pair-request", R"({"name": "laptop"})", "application/json");
  ASSERT_TRUE(meanwhile);
  EXPECT_EQ(meanwhile->status, 409);
  // Releases the handler that the first request is waiting in.
  answer.set_value(true);
  auto allowed = first.get();
  ASSERT_TRUE(allowed);
  ASSERT_EQ(allowed->status, 200) << allowed->body;
  std::string secret = json::parse(allowed->body)["secret"];
  auto search = client(secret)->Post("/search", R"({"query": "x"})", "application/json");
  ASSERT_TRUE(search);
  EXPECT_EQ(search->status, 200);
  // The request that got 409 never reached the person.
  EXPECT_EQ(prompts, 1);
}

TEST_F(FileServerTest, KeepsItsCertificateAndOnlyDigestsOfSecrets) {
  start();
  std::string fingerprint = server->fingerprint();
  std::string secret = pair();
  // Stops the server, so that the files are read as a finished run leaves them and the next start
  // has to load them.
  server.reset();
  const std::string folder = sandbox.dataHome + "/file-server";
  // Masked to the permission bits: the private key may be read and written by its owner and by
  // nobody else.
  EXPECT_EQ(fs::status(folder + "/key.pem").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  std::ifstream in(folder + "/paired.json");
  std::string kept((std::istreambuf_iterator<char>(in)), {});
  EXPECT_NE(kept.find("laptop"), std::string::npos);
  // The secret must not appear in the file in plain form, yet the restarted server below still
  // accepts it.
  EXPECT_EQ(kept.find(secret), std::string::npos);

  start();
  // Paired computers know the server by this fingerprint, so a new certificate at each start would
  // break their pairing.
  EXPECT_EQ(server->fingerprint(), fingerprint);
  auto search = client(secret)->Post("/search", R"({"query": "x"})", "application/json");
  ASSERT_TRUE(search);
  EXPECT_EQ(search->status, 200);
}

TEST_F(FileServerTest, DownloadsAWholeFileARangeAndAllOfAChangedOne) {
  start();
  auto asker = client(pair());
  const std::string target = "/file?path=" + encoded(root + "/notes.txt");
  auto whole = asker->Get(target);
  ASSERT_TRUE(whole);
  ASSERT_EQ(whole->status, 200);
  EXPECT_EQ(whole->body, "0123456789");
  const std::string etag = whole->get_header_value("ETag");
  ASSERT_FALSE(etag.empty());

  // Positions count from 0, so `bytes=4-` skips "0123". The ETag still matches, and the answer is
  // 206 with the remaining six bytes.
  auto rest = asker->Get(target, {{"Range", "bytes=4-"}, {"If-Range", etag}});
  ASSERT_TRUE(rest);
  EXPECT_EQ(rest->status, 206);
  EXPECT_EQ(rest->body, "456789");

  // The new content is longer and has another ETag. The server must then ignore the range and send
  // all twelve bytes with 200; otherwise a client would join the first four bytes of the old file
  // to the end of the new one.
  std::ofstream(root + "/notes.txt") << "abcdefghijkl";
  auto changed = asker->Get(target, {{"Range", "bytes=4-"}, {"If-Range", etag}});
  ASSERT_TRUE(changed);
  EXPECT_EQ(changed->status, 200);
  EXPECT_EQ(changed->body, "abcdefghijkl");

  // One path is relative and one absolute, both outside the shared folder. Either status will do,
  // as long as nothing of the file is in the body.
  for (const std::string& path : {std::string("../../etc/passwd"), std::string("/etc/passwd")}) {
    auto refused = asker->Get("/file?path=" + encoded(path));
    ASSERT_TRUE(refused);
    EXPECT_TRUE(refused->status == 400 || refused->status == 404) << path;
    EXPECT_EQ(refused->body.find("root:"), std::string::npos);
  }
}

TEST_F(FileServerTest, BoundsAComputerThatSearchesTooOften) {
  FileServerOptions options;
  options.searchesPerSecond = 1;
  options.searchBurst = 5;
  start(options);
  auto asker = client(pair());
  int limited = 0;
  for (int i = 0; i < 20; ++i) {
    auto answer = asker->Post("/search", R"({"query": "x"})", "application/json");
    ASSERT_TRUE(answer);
    if (answer->status == 429) ++limited;
  }
  // Of 20 quick requests the burst lets 5 through and 15 are refused. Both bounds leave room for
  // one more search, earned if the loop takes a second: at least 14 refused, at most 6 run.
  EXPECT_GE(limited, 14);
  EXPECT_LE(searches, 6);
}

TEST_F(FileServerTest, RefusesABodyLargerThanItsLimit) {
  start();
  auto asker = client(pair());
  // The query alone is 102400 bytes. The JSON is valid, so its size is the one reason to refuse
  // it, and the handler must not see it.
  std::string body = R"({"query": ")" + std::string(100 * 1024, 'a') + R"("})";
  auto answer = asker->Post("/search", body, "application/json");
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 413);
  EXPECT_EQ(searches, 0);
}

// A TLS connection that sends the start of a request (or the whole of one) and then no more, and
// reads nothing until told.
struct SlowClient {
  int fd = -1;
  SSL_CTX* context = SSL_CTX_new(TLS_client_method());
  SSL* ssl = nullptr;

  // The default start lacks the empty line that ends the headers, so the server has to go on
  // waiting for the rest. Returns false as soon as a step fails, and the destructor cleans up
  // whatever was opened by then.
  bool connect(uint16_t port, std::string_view start = "GET /hello HTTP/1.1\r\nHost: studio\r\n") {
    fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return false;
    ssl = SSL_new(context);
    SSL_set_fd(ssl, fd);
    if (SSL_connect(ssl) != 1) return false;
    return SSL_write(ssl, start.data(), static_cast<int>(start.size())) > 0;
  }
  // Whether the server ended the connection within `seconds`.
  bool cutOffWithin(double seconds) {
    timeval wait{static_cast<time_t>(seconds), 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    char byte;
    int got = SSL_read(ssl, &byte, 1);
    // A receive that times out appears as WANT_READ, meaning the connection is still open. Any
    // other failure is the end of the connection; a byte that arrives also counts as not cut off.
    return got <= 0 && SSL_get_error(ssl, got) != SSL_ERROR_WANT_READ;
  }
  ~SlowClient() {
    if (ssl) SSL_free(ssl);
    SSL_CTX_free(context);
    if (fd >= 0) ::close(fd);
  }
};

TEST_F(FileServerTest, CutsOffAClientTooSlowToSendItsRequest) {
  FileServerOptions options;
  options.headerSeconds = 0.5;
  start(options);
  SlowClient slow;
  ASSERT_TRUE(slow.connect(server->port()));
  auto started = std::chrono::steady_clock::now();
  EXPECT_TRUE(slow.cutOffWithin(4));
  // The wait above would last up to 4 seconds, so finishing in under 3 shows that the header limit
  // of 0.5 ended the connection.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(3));
  // Others are still answered.
  auto answer = client()->Get("/hello");
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 200);
}

// A file larger than what the sockets' buffers hold between the two ends (sparse), and a client
// that asks for it and then reads nothing for a while.
class StalledDownloadTest : public FileServerTest {
 protected:
  // As a member of the derived class it is destroyed before the server in the base, so the stalled
  // connection is normally closed by the time the server stops.
  SlowClient reader;

  void askAndStall(FileServerOptions options) {
    std::ofstream(root + "/large.bin") << "x";
    // Extends the file to 64 MiB of zeros without writing them.
    fs::resize_file(root + "/large.bin", 64 << 20);
    // The fixture's walk ran before this file existed, so a second one is needed for the index to
    // know it.
    store->startWalk(0, false);
    store->waitForWalks();
    start(options);
    const std::string secret = pair();
    // Unlike the default start, this request is complete, so the server begins to send and fills
    // the buffers while nobody reads.
    ASSERT_TRUE(reader.connect(server->port(), "GET /file?path=" + encoded(root + "/large.bin") +
                                                   " HTTP/1.1\r\nAuthorization: Bearer " + secret +
                                                   "\r\n\r\n"));
  }
};

TEST_F(StalledDownloadTest, IsCutOffWhenItsTimeIsUp) {
  FileServerOptions options;
  // Half a second, whatever number is passed in, so the limit is long over after the 2 second
  // sleep.
  options.downloadSeconds = [](uint64_t) { return 0.5; };
  askAndStall(options);
  // An assertion that fails in the helper returns from the helper alone; without this check the
  // test would go on with no connection.
  if (HasFatalFailure()) return;
  std::this_thread::sleep_for(std::chrono::seconds(2));
  // What the server sent before it stopped is there to read, then the end.
  timeval wait{3, 0};
  ::setsockopt(reader.fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  std::vector<char> piece(1 << 16);
  size_t got = 0;
  int read = 0;
  // Empties what was still in the buffers, since the end of the connection shows only after the
  // last byte sent.
  while ((read = SSL_read(reader.ssl, piece.data(), static_cast<int>(piece.size()))) > 0) {
    got += static_cast<size_t>(read);
  }
  EXPECT_NE(SSL_get_error(reader.ssl, read), SSL_ERROR_WANT_READ) << "not cut off";
  // Fewer bytes than the file has, so the download was broken off and did not simply finish.
  EXPECT_LT(got, size_t{64} << 20);
  // Others are still answered.
  auto answer = client()->Get("/hello");
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 200);
}

TEST_F(StalledDownloadTest, DoesNotHoldTheServerBackFromStopping) {
  askAndStall({});
  if (HasFatalFailure()) return;
  // Gives the server time to fill the buffers, so that it is stuck in the middle of sending when
  // it is told to stop.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  auto stopping = std::chrono::steady_clock::now();
  // The reader is still connected and still reads nothing, so stopping has to end the download
  // itself and cannot wait for the client.
  server.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - stopping, std::chrono::seconds(5));
}

TEST_F(FileServerTest, RefusesConnectionsBeyondItsCap) {
  FileServerOptions options;
  options.maxConnections = 2;
  start(options);
  // Two unfinished requests hold both places for as long as these objects live.
  SlowClient first, second;
  ASSERT_TRUE(first.connect(server->port()));
  ASSERT_TRUE(second.connect(server->port()));
  auto third = client()->Get("/hello");
  // The third client gets no HTTP answer at all, not an error status, so the result itself is
  // empty.
  EXPECT_FALSE(third);
}

}  // namespace
}  // namespace file_server_test
}  // namespace vantle::app::fileserver
