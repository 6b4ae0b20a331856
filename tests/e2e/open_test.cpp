// `vantle open` end to end: the way each flag names, the paths as sent, and a command that is
// silent when it succeeds.
#include "tests/e2e/vantle_run.hpp"

namespace vantle::e2e {
namespace open_test {
namespace {

using nlohmann::json;

// One command line and the request it must cause. With no way named, the action is expected to be
// "open".
struct OpenCase {
  std::vector<std::string> args;
  std::string action;
  std::vector<std::string> paths;  // "~" stands for the sandbox's home folder
};

class OpenRequestTest : public VantleTest, public ::testing::WithParamInterface<OpenCase> {};

// The reply carries a status text, yet both outputs must stay empty. The request is compared as a
// whole object, so an extra or missing field fails too.
TEST_P(OpenRequestTest, NamesTheWayAndSendsThePathsTildeExpandedOnly) {
  startApp(Reply::json(R"({"status": "Opened 1 file", "payload": "{}"})"));
  auto result = run(GetParam().args);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "");
  std::vector<std::string> paths;
  for (const auto& path : GetParam().paths) {
    // Only a leading "~" is replaced: "~/b c" becomes the home folder plus "/b c", while "a~"
    // stays as typed.
    paths.push_back(path[0] == '~' ? sandbox.home + path.substr(1) : path);
  }
  EXPECT_EQ(onlyRequest(),
            json({{"command", "open"}, {"action", GetParam().action}, {"paths", paths}}));
}

// The flag may stand before or after the paths, and "--" ends the flags, so "-dash" is sent as a
// path. "/x/./y" must arrive unshortened.
INSTANTIATE_TEST_SUITE_P(
    Cases, OpenRequestTest,
    ::testing::Values(
        OpenCase{{"open", "docs/a.txt"}, "open", {"docs/a.txt"}},
        OpenCase{{"open", "--reveal", "/x/./y", "~/b c"}, "reveal", {"/x/./y", "~/b c"}},
        OpenCase{{"open", "a", "--terminal"}, "terminal", {"a"}},
        OpenCase{{"open", "--editor", "~", "x\ny"}, "editor", {"~", "x\ny"}},
        OpenCase{{"open", "--shelve", "--", "-dash", "a~"}, "shelve", {"-dash", "a~"}}));

struct OpenFailureCase {
  Reply reply;
  std::string err;
};

class OpenFailureTest : public VantleTest, public ::testing::WithParamInterface<OpenFailureCase> {};

TEST_P(OpenFailureTest, OnlyItsErrorLine) {
  startApp(GetParam().reply);
  auto result = run({"open", "a"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, GetParam().err);
}

// Capital and small "error" are both exact expectations here. An "error" in the reply wins over
// the "status" beside it.
INSTANTIATE_TEST_SUITE_P(
    Cases, OpenFailureTest,
    ::testing::Values(OpenFailureCase{Reply::noData(), "error: no response from Vantle app\n"},
                      OpenFailureCase{Reply::zeroBytes(), "error: invalid response\n"},
                      OpenFailureCase{Reply::raw("\xFF"), "error: invalid response\n"},
                      OpenFailureCase{Reply::json(R"({"error": "No editor set", "status": "x"})"),
                                      "error: No editor set\n"},
                      OpenFailureCase{Reply::wrongId("{}"),
                                      "Error: Mach port send failed (status -4)\n"}));

// TEST_F gives this test no parameter, so GetParam() cannot be used in it. The app is started so
// that its empty request list proves something.
TEST_F(OpenFailureTest, TwoWaysAtOnceAreRefusedBeforeAnythingIsSent) {
  startApp();
  auto result = run({"open", "--editor", "--terminal", "a"});
  EXPECT_EQ(result.status, 64);
  // rfind from position 0 tests the beginning only; which of the two flags is named first is left
  // open.
  EXPECT_EQ(result.err.rfind("Error: --", 0), 0u) << result.err;
  EXPECT_NE(result.err.find(" excludes --"), std::string::npos) << result.err;
  EXPECT_TRUE(app->requests().empty());
}

TEST_F(OpenFailureTest, WithoutTheApp) {
  auto result = run({"open", "a"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "Error: Cannot connect to Vantle app (is it running?)\n");
}

}  // namespace
}  // namespace open_test
}  // namespace vantle::e2e
