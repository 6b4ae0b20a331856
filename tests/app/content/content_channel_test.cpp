// The messages between the app and its content indexer: paths of any bytes arrive as they left.
#include "app/content/content_channel.hpp"

#include <gtest/gtest.h>

namespace vantle::app::content {
namespace content_channel_test {
namespace {

TEST(ContentChannelTest, PathsOfAnyBytesTravelIntact) {
  for (const std::string& path :
       {std::string("/home/a/plan.txt"), std::string("/home/a/caf\xE9.txt"),
        std::string("/home/a/line\nbreak"), std::string("/home/\xFF\xFE/x"),
        std::string("/home/a/\xC3\xA9t\xC3\xA9")}) {
    nlohmann::json sent = nlohmann::json::parse(nlohmann::json{{"p", pathValue(path)}}.dump());
    EXPECT_EQ(pathOf(sent["p"]), path);
  }
  // Text stays text; only what JSON cannot hold is written in hexadecimal.
  EXPECT_TRUE(pathValue("/home/a/\xC3\xA9t\xC3\xA9").is_string());
  EXPECT_EQ(pathValue("/a/\xE9"), (nlohmann::json{{"hex", "2f612fe9"}}));
}

TEST(ContentChannelTest, AnythingElseIsNotAPath) {
  for (const nlohmann::json& value :
       {nlohmann::json(3), nlohmann::json::array(), nlohmann::json{{"hex", "2f6"}},
        nlohmann::json{{"hex", "2f00"}}, nlohmann::json{{"hex", "zz"}},
        nlohmann::json{{"other", "2f"}}}) {
    EXPECT_FALSE(pathOf(value)) << value.dump();
  }
}

}  // namespace
}  // namespace content_channel_test
}  // namespace vantle::app::content
