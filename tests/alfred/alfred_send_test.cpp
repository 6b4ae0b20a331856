// How a reply becomes an answer or the one item that says what went wrong.
#include "alfred/alfred_send.hpp"

#include <gtest/gtest.h>

namespace vantle::alfred {
namespace alfred_send_test {
namespace {

// Passes raw replies to replyFailureItem and checks its two outcomes: an item to show, with the
// caller's answer left alone, or nothing, with the answer filled in. Missing, empty, malformed and
// wrongly typed replies share one message, while a reply with an error field shows that text as
// its title.
TEST(AlfredReply, EveryReplyThatIsNotAnAnswerBecomesOneItem) {
  const Json notAnswered = messageItem("Vantle did not answer", "Try again in a moment");
  struct Case {
    const char* name;
    std::optional<std::string> reply;
    Json item;
  };
  for (const Case& row : std::vector<Case>{
           {"no data", std::nullopt, notAnswered},
           {"zero bytes", "", notAnswered},
           {"not JSON", "{\"status\":", notAnswered},
           {"not an answer", "[1, 2]", notAnswered},
           {"a field of the wrong type", R"({"results": "many"})", notAnswered},
           {"refused", R"({"error": "Index is busy \"now\""})",
            messageItem("Index is busy \"now\"", "")},
       }) {
    link::VantleResponse answer;
    // A marker value: a decoder that wrote into `answer` before finding the reply unusable would
    // overwrite it.
    answer.status = "untouched";
    EXPECT_EQ(replyFailureItem(row.reply, answer), row.item) << row.name;
    EXPECT_EQ(answer.status, "untouched") << row.name;
  }
}

TEST(AlfredReply, AnAnswerIsHandedOn) {
  link::VantleResponse answer;
  EXPECT_EQ(replyFailureItem(R"({"results": [{"path": "/a", "isDir": false, "score": 1,
                                 "quality": 2}]})",
                             answer),
            std::nullopt);
  // The ASSERT forms end the test here, since the lines below dereference the optional and take
  // the first element.
  ASSERT_TRUE(answer.results);
  ASSERT_EQ(answer.results->size(), 1u);
  EXPECT_EQ(answer.results->front().path, "/a");
}

}  // namespace
}  // namespace alfred_send_test
}  // namespace vantle::alfred
