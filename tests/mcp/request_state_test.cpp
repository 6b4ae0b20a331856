// Tests of the signed request token: it checks out only for this process's own tokens, for the
// same tool and the same arguments, within five minutes.
#include "mcp/request_state.hpp"

#include <gtest/gtest.h>
#include <sodium.h>

#include <chrono>

namespace vantle::mcp {
namespace request_state_test {
namespace {

double now() {
  using namespace std::chrono;
  return duration<double>(system_clock::now().time_since_epoch()).count();
}

std::string base64(const std::string& bytes) {
  std::string text(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(text.data(), text.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  text.resize(text.find('\0'));
  return text;
}

std::string unbase64(const std::string& text) {
  std::string bytes(text.size(), '\0');
  size_t length = 0;
  EXPECT_EQ(
      sodium_base642bin(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size(), text.data(),
                        text.size(), nullptr, &length, nullptr, sodium_base64_VARIANT_ORIGINAL),
      0);
  bytes.resize(length);
  return bytes;
}

const Json kArgs = Json::parse(R"({"action": "include", "paths": ["/home/u/build"]})");

TEST(RequestStateTest, ATokenChecksOutForItsOwnToolAndArguments) {
  std::string token = makeRequestState("vantle_ignore", kArgs);
  EXPECT_TRUE(checkRequestState(token, "vantle_ignore", kArgs));
  // Key order does not matter: the same arguments are the same arguments.
  EXPECT_TRUE(checkRequestState(
      token, "vantle_ignore", Json::parse(R"({"paths": ["/home/u/build"], "action": "include"})")));
  EXPECT_FALSE(checkRequestState(token, "vantle_scopes", kArgs));
  EXPECT_FALSE(checkRequestState(token, "vantle_ignore",
                                 Json::parse(R"({"action": "include", "paths": ["/home/u"]})")));
  EXPECT_FALSE(checkRequestState(
      token, "vantle_ignore",
      Json::parse(R"({"action": "include", "paths": ["/home/u/build"], "option": 1})")));
}

TEST(RequestStateTest, ItsAgeIsBoundedButNotItsFuture) {
  EXPECT_TRUE(checkRequestState(makeRequestState("t", kArgs, now() - 290), "t", kArgs));
  EXPECT_FALSE(checkRequestState(makeRequestState("t", kArgs, now() - 301), "t", kArgs));
  EXPECT_TRUE(checkRequestState(makeRequestState("t", kArgs, now() + 3600), "t", kArgs));
}

TEST(RequestStateTest, AnythingAlteredOrForgedIsRefused) {
  std::string token = makeRequestState("t", kArgs);
  std::string bytes = unbase64(token);
  ASSERT_GT(bytes.size(), 32u);

  std::vector<Json> refused = {
      Json(),
      Json(42),
      Json::parse(R"({"token": 1})"),
      Json(""),
      Json("not base64 at all!"),
      Json(token.substr(0, token.size() - 4)),  // cut short
      Json(token + "AAAA"),                     // more after the end
      Json(token + "\n"),
      Json(base64(bytes.substr(0, 32))),             // only a signature's worth
      Json(base64(std::string(bytes.size(), 'x'))),  // the right length, made up
  };
  // One bit of the payload flipped, and one of the signature.
  for (size_t at : {size_t{2}, bytes.size() - 1}) {
    std::string altered = bytes;
    altered[at] ^= 1;
    refused.push_back(base64(altered));
  }
  // A payload rewritten for other arguments, with the old signature.
  std::string payload = bytes.substr(0, bytes.size() - 32);
  std::string forged = payload;
  forged.replace(forged.find("\"tool\":\"t\""), 10, "\"tool\":\"u\"");
  refused.push_back(base64(forged + bytes.substr(bytes.size() - 32)));
  // A token of the right form signed with another key, as another process would sign it.
  unsigned char otherKey[crypto_auth_hmacsha256_KEYBYTES] = {1, 2, 3};
  unsigned char mac[crypto_auth_hmacsha256_BYTES];
  crypto_auth_hmacsha256(mac, reinterpret_cast<const unsigned char*>(payload.data()),
                         payload.size(), otherKey);
  refused.push_back(base64(payload + std::string(reinterpret_cast<char*>(mac), sizeof mac)));

  for (const Json& value : refused) {
    EXPECT_FALSE(checkRequestState(value, "t", kArgs)) << value.dump().substr(0, 80);
  }
  EXPECT_TRUE(checkRequestState(token, "t", kArgs));
}

}  // namespace
}  // namespace request_state_test
}  // namespace vantle::mcp
