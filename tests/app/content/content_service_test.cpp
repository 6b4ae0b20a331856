// The app's side of the content index against indexers that are shell scripts: what it offers
// once a walk is done, and what it holds while an indexer is slow to read.
#include "app/content/content_service.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "app/content/content_channel.hpp"
#include "app/index/scope.hpp"
#include "platform/freed_memory.hpp"
#include "tests/support/sandbox.hpp"
#include "tests/support/sanitizer_allocator.hpp"

namespace vantle::app::content {
namespace content_service_test {
namespace {

namespace fs = std::filesystem;

class ContentServiceTest : public ::testing::Test {
 protected:
  testing::Sandbox sandbox;
  // Long names, so that a batch's text is large beside what the service needs besides.
  std::string root = sandbox.home + "/tree/" + std::string(120, 'f');
  std::map<std::string, uint64_t> sizes;  // the files made, by path

  void makeFiles(size_t count) {
    fs::create_directories(root);
    for (size_t i = 0; i < count; ++i) {
      std::string path = root + "/" + std::string(60, 'n') + std::to_string(i) + ".txt";
      std::ofstream(path) << std::string(i % 7, 'x');
      sizes[path] = i % 7;
    }
  }

  std::unique_ptr<IndexStore> walkedStore() {
    auto store =
        std::make_unique<IndexStore>(scopesForFolders({sandbox.home + "/tree"}, sandbox.home),
                                     IgnoreRules{}, IndexStore::Options{});
    store->startWalk(0, false);
    store->waitForWalks();
    return store;
  }

  // An indexer that runs `body` with its channel as descriptor 3 and its folder as $1.
  std::string indexer(const std::string& body) {
    std::string path = sandbox.root + "/indexer";
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    ::chmod(path.c_str(), 0755);
    return path;
  }

  ContentService::Options options(const std::string& program) {
    fs::create_directories(sandbox.home + "/content");
    return {program, sandbox.home + "/content"};
  }
};

TEST_F(ContentServiceTest, EveryFileOfTheScopesIsOfferedOnceWithItsFacts) {
  makeFiles(3000);
  auto store = walkedStore();
  std::string received = sandbox.home + "/content/received";
  {
    ContentService service(*store, options(indexer(R"(exec cat <&3 >"$1/received")")));
    service.start();
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::string text;
    while (text.find(R"({"sync":"end"})") == std::string::npos &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      std::ifstream file(received);
      text.assign(std::istreambuf_iterator<char>(file), {});
    }
  }
  std::ifstream file(received);
  std::vector<nlohmann::json> messages;
  for (std::string line; std::getline(file, line);) {
    messages.push_back(nlohmann::json::parse(line, nullptr, false));
    ASSERT_FALSE(messages.back().is_discarded()) << line.substr(0, 200);
  }
  ASSERT_GE(messages.size(), 3u);
  EXPECT_EQ(messages.front(), nlohmann::json({{"sync", "start"}}));
  EXPECT_EQ(messages.back(), nlohmann::json({{"sync", "end"}}));
  std::map<std::string, uint64_t> offered;
  for (size_t i = 1; i + 1 < messages.size(); ++i) {
    ASSERT_TRUE(messages[i].contains("files")) << messages[i].dump().substr(0, 200);
    for (const nlohmann::json& entry : messages[i]["files"]) {
      ASSERT_TRUE(entry.is_array() && entry.size() == 3 && entry[1].is_number_integer() &&
                  entry[2].is_number_unsigned())
          << entry.dump();
      std::optional<std::string> path = pathOf(entry[0]);
      ASSERT_TRUE(path);
      struct stat facts {};
      ASSERT_EQ(::stat(path->c_str(), &facts), 0) << *path;
      EXPECT_EQ(entry[1].get<int64_t>(), facts.st_mtim.tv_sec) << *path;
      EXPECT_TRUE(offered.emplace(*path, entry[2].get<uint64_t>()).second) << "twice: " << *path;
    }
  }
  EXPECT_EQ(offered, sizes);
}

TEST_F(ContentServiceTest, ABatchWaitingOnASlowIndexerHoldsLittleMoreThanItsText) {
#ifdef VANTLE_SANITIZER_ALLOCATOR
  GTEST_SKIP() << "the sanitizer's allocator counts what is held its own way";
#endif
  makeFiles(3000);
  auto store = walkedStore();
  // What the files take in a message: each path, its two numbers and the punctuation.
  size_t text = 0;
  for (const auto& [path, size] : sizes) text += path.size() + 24;
  size_t before = platform::heapBytesInUse();
  size_t most = 0;
  {
    // It never reads: the first batch fills the channel and the service waits with it.
    ContentService service(*store, options(indexer("exec sleep 0.5")));
    service.start();
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(400);
    while (std::chrono::steady_clock::now() < until) {
      size_t now = platform::heapBytesInUse();
      if (now > before) most = std::max(most, now - before);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  EXPECT_GE(most, text / 2) << "the batch was never made";
  EXPECT_LE(most, text * 5 / 2) << "the batch's text is " << text << " bytes";
}

}  // namespace
}  // namespace content_service_test
}  // namespace vantle::app::content
