// `vantle open NAME:/path` with two real apps: the file comes from the paired computer's file
// server into the cache, a cut download is continued, a changed file comes whole, and what cannot
// be downloaded is refused with the reason.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>

#include "link/records.hpp"
#include "platform/message_port.hpp"
#include "tests/e2e/other_computer_app.hpp"
#include "tests/e2e/real_app.hpp"
#include "tests/support/scoped_environment.hpp"

namespace vantle::e2e {
namespace app_file_download_test {
namespace {

namespace fs = std::filesystem;

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

// Runs of one byte, as "k*65536 B*65536": a failure shows in a line.
std::string runs(const std::string& text) {
  std::string shown;
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find_first_not_of(text[at], at);
    if (end == std::string::npos) end = text.size();
    if (!shown.empty()) shown += " ";
    shown += (text[at] == 0 ? std::string("NUL") : std::string(1, text[at])) + "*" +
             std::to_string(end - at);
    at = end;
  }
  return shown;
}

class AppFileDownloadTest : public AppTest {
 protected:
  std::string bin = sandbox.root + "/bin";
  std::string log = sandbox.root + "/opened.log";
  OtherComputerApp other{freePort()};

  // Started with an opener that logs what it was given, and paired with the other computer.
  void SetUp() override {
    fs::create_directories(bin);
    std::ofstream(bin + "/xdg-open")
        << "#!/bin/sh\nfor a; do printf '%s\\n' \"$a\"; done >> '" << log << "'\n";
    fs::permissions(bin + "/xdg-open", fs::perms::owner_all);
    startRealApp({"--no-tcp", "--host-name", "laptop"}, {"PATH=" + bin});
    auto added = run({"mac", "add", other.pairingLink()});
    ASSERT_EQ(added.status, 0) << added.err;
  }

  std::string shared(const std::string& name) { return other.box.home + "/shared/" + name; }
  std::string remote(const std::string& name) { return "127.0.0.1:" + shared(name); }
  std::string copy(const std::string& name) {
    return sandbox.cacheHome + "/com.quietforge.Vantle/downloads/127.0.0.1" + shared(name);
  }
  // What a cut download leaves beside the copy.
  std::string partial(const std::string& name) { return copy("." + name + ".partial"); }
  std::string etagFile(const std::string& name) { return copy("." + name + ".etag"); }

  // The other computer's ETag of its file, as its server names versions.
  std::string etagOf(const std::string& name) {
    struct stat facts {};
    EXPECT_EQ(::stat(shared(name).c_str(), &facts), 0);
    return "\"" + std::to_string(facts.st_ino) + "-" + std::to_string(facts.st_size) + "-" +
           std::to_string(facts.st_mtim.tv_sec) + "." + std::to_string(facts.st_mtim.tv_nsec) +
           "\"";
  }

  // Waits until the other computer's index has the file, as a search from here shows.
  void awaitIndexed(const std::string& name) {
    testing::ProcessResult found;
    EXPECT_TRUE(waitUntil([&] {
      found = run({"search", "--mac", "127.0.0.1", name});
      return found.out.find(remote(name) + "\n") != std::string::npos;
    })) << found.out
        << found.err;
  }

  // The open request's answer, straight from the app's port: the tool prints nothing when it
  // succeeds.
  link::VantleResponse open(const std::string& path) {
    testing::ScopedEnvironment runtime("XDG_RUNTIME_DIR", sandbox.runtimeDir.c_str());
    nlohmann::json request = {{"command", "open"}, {"action", "open"}, {"paths", {path}}};
    auto reply = platform::exchangeWithPort("com.quietforge.Vantle.cli", 7, request.dump(), 2, 10);
    return link::decodeResponse(reply.data.value_or("")).value_or(link::VantleResponse{});
  }
};

TEST_F(AppFileDownloadTest, OpensADownloadedCopyOfAFileASearchFoundThere) {
  awaitIndexed("report.txt");
  auto opened = run({"open", remote("report.txt")});
  EXPECT_EQ(opened.status, 0) << opened.err;
  EXPECT_EQ(readFile(copy("report.txt")), "on the other computer");
  EXPECT_TRUE(waitUntil([&] { return readFile(log) == copy("report.txt") + "\n"; }))
      << readFile(log);
  EXPECT_FALSE(fs::exists(partial("report.txt")));
  EXPECT_FALSE(fs::exists(etagFile("report.txt")));
  EXPECT_EQ(open(remote("report.txt")).status, "Opened 1 item; copied to " + copy("report.txt"));
}

TEST_F(AppFileDownloadTest, ACutDownloadIsContinuedAndAChangedFileComesWhole) {
  const size_t half = 64 * 1024;
  std::ofstream(shared("big.bin")) << std::string(half, 'A') << std::string(half, 'B');
  awaitIndexed("big.bin");
  // As a cut download leaves it: the first half, marked so that the result shows it was kept.
  fs::create_directories(fs::path(copy("big.bin")).parent_path());
  std::ofstream(partial("big.bin")) << std::string(half, 'k');
  std::ofstream(etagFile("big.bin")) << etagOf("big.bin");
  auto resumed = open(remote("big.bin"));
  ASSERT_FALSE(resumed.error) << *resumed.error;
  EXPECT_EQ(runs(readFile(copy("big.bin"))), "k*65536 B*65536");

  // The same part kept, but the file there changed since: it comes whole.
  std::ofstream(partial("big.bin")) << std::string(half, 'k');
  std::ofstream(etagFile("big.bin")) << etagOf("big.bin");
  std::ofstream(shared("big.bin")) << std::string(half, 'C') << std::string(half / 2, 'D');
  auto restarted = open(remote("big.bin"));
  ASSERT_FALSE(restarted.error) << *restarted.error;
  EXPECT_EQ(runs(readFile(copy("big.bin"))), "C*65536 D*32768");
  EXPECT_FALSE(fs::exists(partial("big.bin")));
}

TEST_F(AppFileDownloadTest, RefusesWhatCannotBeDownloadedAndSaysWhy) {
  awaitIndexed("report.txt");
  fs::remove(sandbox.dataHome + "/com.quietforge.Vantle/paired-secrets/127.0.0.1");
  struct Case {
    std::string path;
    std::string error;
  };
  // Without its secret, the added computer is not paired.
  const std::vector<Case> cases{
      {"127.0.0.1:" + sandbox.home + "/here.txt", "127.0.0.1 is not paired with this computer"},
      {"studio:/Users/me/report.txt", "No other computer named \"studio\" has been added"},
      {"bad_name:/etc/hostname", "\"bad_name\" is not a computer's name"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    auto refused = run({"open", c.path});
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find(c.error), std::string::npos) << refused.err;
  }
  EXPECT_EQ(readFile(log), "");
}

TEST_F(AppFileDownloadTest, APathOutsideTheOthersIndexIsRefusedWithItsReason) {
  // Sparse: larger than a copy may be, without the disk it would take.
  std::ofstream(shared("huge.img")) << "x";
  fs::resize_file(shared("huge.img"), (uint64_t{4} << 30) + 1);
  awaitIndexed("huge.img");
  fs::create_directories(other.box.home + "/private");
  std::ofstream(other.box.home + "/private/secret.txt") << "not shared";
  struct Case {
    std::string path;
    std::string error;
  };
  const std::vector<Case> cases{
      {remote("../private/secret.txt"), "Cannot download"},
      {"127.0.0.1:" + other.box.home + "/private/secret.txt",
       "127.0.0.1: no such file in this computer's index"},
      {remote("huge.img"),
       "the file is 4294967297 bytes, more than the 4294967296 bytes a copy may be"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    auto refused = run({"open", c.path});
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find(c.error), std::string::npos) << refused.err;
  }
  EXPECT_FALSE(fs::exists(sandbox.cacheHome + "/com.quietforge.Vantle/downloads/127.0.0.1" +
                          other.box.home + "/private"));
  EXPECT_FALSE(fs::exists(copy("huge.img")));
  EXPECT_FALSE(fs::exists(partial("huge.img")));
  EXPECT_EQ(readFile(log), "");
}

}  // namespace
}  // namespace app_file_download_test
}  // namespace vantle::e2e
