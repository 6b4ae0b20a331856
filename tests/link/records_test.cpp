// Encoding and decoding of the records exchanged with the app.
#include "link/records.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace vantle::link {
namespace records_test {
namespace {

using nlohmann::json;

// Checks the JSON text of requests and responses in both directions. A request or response field
// is written only when it is set, and decoding gives back either a whole record or nothing.
// Unknown keys are skipped, while a wrong type, a missing required member, invalid UTF-8 or a key
// repeated within one object refuses the whole text. The round trips compare encoded text, so they
// need no equality on the records themselves.
TEST(RecordsTest, RequestWithOnlyACommandHasOneKey) {
  VantleRequest request;
  request.command = VantleCommand::status;
  EXPECT_EQ(encodeRequest(request), R"({"command":"status"})");
}

TEST(RecordsTest, FalseFlagIsWrittenNotLeftOut) {
  VantleRequest request;
  request.command = VantleCommand::search;
  // The flag is an optional, so false and not set are different: false must appear in the text, or
  // the receiver could not tell them apart.
  request.verbose = false;
  EXPECT_EQ(json::parse(encodeRequest(request)),
            json::parse(R"({"command":"search","verbose":false})"));
}

TEST(RecordsTest, EveryRequestFieldHasItsKey) {
  VantleRequest request;
  request.command = VantleCommand::cancelIndex;
  request.query = "q";
  request.maxResults = 7;
  request.verbose = true;
  request.rebuild = false;
  request.dir = "/d";
  request.suffixPattern = ".pdf";
  // The leading space and the empty entry must arrive as given; nothing trims or drops list
  // entries.
  request.folderPrefixes = std::vector<std::string>{"~/a", " ~/b", ""};
  request.dirsOnly = true;
  request.scopes = std::vector<std::string>{"home"};
  request.paths = std::vector<std::string>{"/x y"};
  request.everything = true;
  request.action = "list";
  request.key = "k";
  request.value = "v";
  // The payload is a string that happens to contain JSON. It has to stay a quoted string in the
  // request and must not become a nested object.
  request.payload = R"({"a":1})";
  request.quickFilter = "qf";
  request.folderFilter = "ff";
  request.allDrives = true;
  request.searchBar = true;
  request.since = 1.5;
  request.mode = "exact";
  request.readAll = true;
  request.mac = "studio";
  // An empty string is a set value, so origin is written and not left out.
  request.origin = "";
  json expected = {{"command", "cancelIndex"},
                   {"query", "q"},
                   {"maxResults", 7},
                   {"verbose", true},
                   {"rebuild", false},
                   {"dir", "/d"},
                   {"suffixPattern", ".pdf"},
                   {"folderPrefixes", {"~/a", " ~/b", ""}},
                   {"dirsOnly", true},
                   {"scopes", {"home"}},
                   {"paths", {"/x y"}},
                   {"everything", true},
                   {"action", "list"},
                   {"key", "k"},
                   {"value", "v"},
                   {"payload", R"({"a":1})"},
                   {"quickFilter", "qf"},
                   {"folderFilter", "ff"},
                   {"allDrives", true},
                   {"searchBar", true},
                   {"since", 1.5},
                   {"mode", "exact"},
                   {"readAll", true},
                   {"mac", "studio"},
                   {"origin", ""}};
  std::string encoded = encodeRequest(request);
  EXPECT_EQ(json::parse(encoded), expected);
  auto decoded = decodeRequest(encoded);
  ASSERT_TRUE(decoded);
  // Since encoded was already compared with the expected members, the same text after decoding
  // proves that no field was lost on the way back.
  EXPECT_EQ(encodeRequest(*decoded), encoded);
}

TEST(RecordsTest, EveryCommandNameRoundTrips) {
  // The loop relies on the enumerators running from 0 without gaps up to macs. A command placed
  // after macs would not be covered until this bound moves.
  for (int i = 0; i <= static_cast<int>(VantleCommand::macs); ++i) {
    auto command = static_cast<VantleCommand>(i);
    EXPECT_EQ(commandNamed(commandName(command)), command) << commandName(command);
  }
  EXPECT_EQ(commandName(VantleCommand::indexRemove), "indexRemove");
  // Names match by exact case, so "Search" does not find search.
  EXPECT_FALSE(commandNamed("Search"));
}

TEST(RecordsTest, InvalidUtf8InARequestIsReplacedSoTheJsonStaysValid) {
  VantleRequest request;
  request.command = VantleCommand::search;
  // The literal is split because a hex escape takes every hex digit after it: "\xffb" would be
  // read as one escape and not as the byte 0xFF followed by the letter b.
  request.query = std::string(
      "a\xff"
      "b");
  std::string encoded = encodeRequest(request);
  json parsed = json::parse(encoded);  // throws on invalid UTF-8
  // The bad byte becomes U+FFFD, which is EF BF BD in UTF-8, and the letters on both sides
  // survive.
  EXPECT_EQ(parsed["query"],
            "a\xEF\xBF\xBD"
            "b");
}

TEST(RecordsTest, EmptyObjectDecodesToAnEmptyResponse) {
  // No field of a response is required, so an empty object is valid. The checks then make sure
  // that nothing is filled in with a default such as 0 or an empty list.
  auto response = decodeResponse("{}");
  ASSERT_TRUE(response);
  EXPECT_FALSE(response->results || response->status || response->error || response->indexCount ||
               response->searchMs || response->state || response->operation || response->scopes ||
               response->volumes || response->everything || response->everythingCount ||
               response->everythingWalked || response->payload);
}

TEST(RecordsTest, FullResponseDecodes) {
  // The text mixes number forms on purpose: 12.0 is read as the integer 12, and 3 is read as the
  // floating-point 3.0. The second result has no rank and the scope has no operation, which must
  // stay absent.
  auto response = decodeResponse(R"({
    "results": [{"path": "/a", "isDir": true, "score": 5, "quality": 2, "rank": 1},
                {"path": "/b", "isDir": false, "score": -3, "quality": 0}],
    "status": "ok", "error": "no", "indexCount": 12.0, "searchMs": 3,
    "state": "indexing", "operation": "walking",
    "scopes": [{"name": "Home", "rawValue": "home", "enabled": true, "indexed": true,
                "indexing": false, "count": 4, "lastIndexedAt": 17.5}],
    "volumes": [{"name": "USB", "path": "/media/usb", "enabled": false, "indexed": false,
                 "indexing": true, "count": 0, "following": "on", "health": "good",
                 "operationCount": 9}],
    "everything": "idle", "everythingCount": 100, "everythingWalked": 50,
    "payload": "{}", "somethingNew": [1, {"x": null}], "operationCount": null})");
  ASSERT_TRUE(response);
  ASSERT_EQ(response->results->size(), 2u);
  EXPECT_EQ((*response->results)[0].path, "/a");
  EXPECT_TRUE((*response->results)[0].isDir);
  EXPECT_EQ((*response->results)[0].rank, 1);
  EXPECT_EQ((*response->results)[1].score, -3);
  EXPECT_FALSE((*response->results)[1].rank);
  EXPECT_EQ(response->indexCount, 12);
  EXPECT_EQ(response->searchMs, 3.0);
  EXPECT_EQ((*response->scopes)[0].lastIndexedAt, 17.5);
  EXPECT_FALSE((*response->scopes)[0].operation);
  EXPECT_EQ((*response->volumes)[0].health, "good");
  EXPECT_EQ((*response->volumes)[0].operationCount, 9);
  EXPECT_EQ(response->everythingWalked, 50);
  EXPECT_EQ(response->error, "no");
}

class UnreadableResponseTest : public ::testing::TestWithParam<const char*> {};

// One bad member anywhere, even deep in a list, has to leave no response at all, so a caller never
// works with half an answer.
TEST_P(UnreadableResponseTest, FailsAsAWhole) { EXPECT_FALSE(decodeResponse(GetParam())); }

// The cases move from text that is no JSON object, through wrong types, to list entries without a
// required member: the first result lacks quality, the scope lacks count and the volume lacks
// path. 9223372036854775808 is 2^63, one more than a signed 64-bit integer can hold. The byte 0xC3
// opens a two-byte UTF-8 sequence that never gets its second byte.
INSTANTIATE_TEST_SUITE_P(
    Cases, UnreadableResponseTest,
    ::testing::Values(
        "", " ", "null", "[]", "\"text\"", "42", "{", R"({"status": "a"} x)", "not json",
        R"({"status": 5})", R"({"indexCount": 1.5})", R"({"indexCount": "5"})",
        R"({"indexCount": 9223372036854775808})", R"({"searchMs": "1"})", R"({"results": {}})",
        R"({"results": [{"path": "/a", "isDir": true, "score": 1}]})",
        R"({"results": [{"path": "/a", "isDir": "true", "score": 1, "quality": 1}]})",
        R"({"results": [{"path": null, "isDir": true, "score": 1, "quality": 1}]})",
        R"({"results": [{"path": "/a", "isDir": true, "score": 1, "quality": 1, "rank": "1"}]})",
        R"({"scopes": [{"name": "H", "rawValue": "home", "enabled": true, "indexed": true, "indexing": false}]})",
        R"({"volumes": [{"name": "U", "enabled": true, "indexed": true, "indexing": false, "count": 1}]})",
        R"({"results": [1]})", "{\"status\": \"\xff\"}", "{\"status\": \"\xc3\"}",
        // A key named twice: the last would win, and "bad" would read as success.
        R"({"error": "bad", "error": null, "status": "ok"})",
        R"({"results": [{"path": "/a", "path": "/b", "isDir": true, "score": 1, "quality": 1}]})",
        R"({"payload": "{}", "scopes": [], "payload": "{}"})"));

TEST(RecordsTest, TheSameKeyInDifferentObjectsIsNoDuplicate) {
  // Keys are compared within their own object, so "path" in both results is fine.
  auto response = decodeResponse(
      R"({"status": "s", "results": [{"path": "/a", "isDir": false, "score": 1, "quality": 2},
                                      {"path": "/b", "isDir": true, "score": 3, "quality": 4}]})");
  ASSERT_TRUE(response);
  EXPECT_EQ(response->results->size(), 2u);
  EXPECT_EQ(response->status, "s");
  // Requests follow the same rule: two commands in one object are refused and neither one wins.
  EXPECT_FALSE(decodeRequest(R"({"command": "status", "command": "search", "query": "x"})"));
}

// Looking each key up among all the keys before it would take hours on an object this wide.
TEST(RecordsTest, WideObjectIsReadAndItsLastKeyCheckedAgainstAllTheOthers) {
  // Two objects are left open here, and each loop step ends with a comma. The text appended later
  // must therefore bring one last member and both closing braces.
  std::string wide = R"({"status": "s", "unknown": {)";
  for (int i = 0; i < 300000; ++i) {
    wide += "\"k" + std::to_string(i) + "\": " + std::to_string(i) + ",";
  }
  auto response = decodeResponse(wide + R"("last": 1}})");
  ASSERT_TRUE(response);
  EXPECT_EQ(response->status, "s");
  // Repeating the first key and then the newest one shows that the check remembers keys from both
  // ends of the object. It also applies inside a member that is otherwise ignored.
  EXPECT_FALSE(decodeResponse(wide + R"("k0": 1}})"));
  EXPECT_FALSE(decodeResponse(wide + R"("k299999": 1}})"));
}

TEST(RecordsTest, DeeplyNestedReplyIsRefusedOrReadWithoutCrashing) {
  // A reader or destructor that called itself once per level could run out of stack at 200000
  // arrays.
  std::string deep = R"({"unknown": )" + std::string(200000, '[') + std::string(200000, ']') + "}";
  auto response = decodeResponse(deep);
  ASSERT_TRUE(response);  // unknown keys are ignored, however deep
  EXPECT_FALSE(response->status);
  // The brackets are never closed, so the text is invalid and the status read before them must not
  // be returned.
  std::string unbalanced = R"({"status": "x", "u": )" + std::string(200000, '[');
  EXPECT_FALSE(decodeResponse(unbalanced));
}

TEST(RecordsTest, PrettyResponseIsSortedIndentedAndKeepsSlashes) {
  VantleResponse response;
  response.status = "a/b";
  response.indexCount = 3;
  // The values are path, isDir, score, quality and rank in that order. The empty rank has to leave
  // no line in the output.
  response.results = std::vector<VantleSearchResult>{{"/x/y", true, 1, 2, std::nullopt}};
  // Keys are sorted at each level, the indent is two spaces, slashes are not escaped, and no
  // newline follows the last brace.
  EXPECT_EQ(encodeResponsePretty(response),
            "{\n"
            "  \"indexCount\": 3,\n"
            "  \"results\": [\n"
            "    {\n"
            "      \"isDir\": true,\n"
            "      \"path\": \"/x/y\",\n"
            "      \"quality\": 2,\n"
            "      \"score\": 1\n"
            "    }\n"
            "  ],\n"
            "  \"status\": \"a/b\"\n"
            "}");
}

TEST(RecordsTest, ResponseRoundTripsThroughItsCompactForm) {
  auto original = decodeResponse(
      R"({"state":"idle","volumes":[{"name":"U","path":"/m/u","enabled":true,"indexed":true,"indexing":false,"count":1,"lastIndexedAt":2.25}]})");
  ASSERT_TRUE(original);
  auto again = decodeResponse(encodeResponse(*original));
  ASSERT_TRUE(again);
  // Both records go through the same pretty encoder, so a difference can only come from the
  // compact form or its decoding.
  EXPECT_EQ(encodeResponsePretty(*again), encodeResponsePretty(*original));
  EXPECT_EQ((*again->volumes)[0].lastIndexedAt, 2.25);
}

}  // namespace
}  // namespace records_test
}  // namespace vantle::link
