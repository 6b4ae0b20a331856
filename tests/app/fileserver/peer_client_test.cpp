// What the client reads of another computer's answers: all of an answer of a sensible size, and
// nothing past the bound, whatever answers at the address.
#include "app/fileserver/peer_client.hpp"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/hello_server.hpp"
#include "tests/support/sandbox.hpp"

namespace vantle::app::fileserver {
namespace peer_client_test {
namespace {

TEST(PeerClientReply, ReadsAnAnswerUpToTheBoundAndGivesUpOnALongerOne) {
  struct Case {
    size_t bytes;
    bool read;
  };
  const Case cases[] = {{2, true}, {kMostReplyBytes, true}, {kMostReplyBytes + 1, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    testing::Sandbox sandbox;
    std::string body(c.bytes, ' ');
    body.front() = '{';
    body.back() = '}';
    testing::HelloServer server(sandbox.root, "127.0.0.1", 0, body);
    PeerClient client({"127.0.0.1", server.port(), ""}, "", 30);
    PeerReply reply = client.postJson("/pair-request", {{"name", "laptop"}});
    if (c.read) {
      EXPECT_EQ(reply.status, 200) << reply.failure;
      EXPECT_EQ(reply.body.size(), c.bytes);
      EXPECT_TRUE(reply.json().is_object());
    } else {
      EXPECT_EQ(reply.status, 0);
      EXPECT_TRUE(reply.body.empty());
      EXPECT_NE(reply.failure.find("answered with more than 64 MiB"), std::string::npos)
          << reply.failure;
    }
  }
}

}  // namespace
}  // namespace peer_client_test
}  // namespace vantle::app::fileserver
