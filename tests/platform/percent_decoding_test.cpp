// Query strings and forms decoded as browsers encode them, and broken escapes refused.
#include "platform/percent_decoding.hpp"

#include <gtest/gtest.h>

namespace vantle::platform {
namespace percent_decoding_test {
namespace {

TEST(PercentDecodingTest, DecodesEscapesAndPlusesAndRefusesBrokenEscapes) {
  struct Case {
    std::string text;
    std::optional<std::string> decoded;
  };
  const Case cases[] = {
      {"plain", "plain"},
      {"a+b", "a b"},
      {"%2B%2b%41z", "++Az"},
      {"caf%C3%A9", "caf\xc3\xa9"},
      {"%00", std::string(1, '\0')},
      {"", ""},
      {"%", std::nullopt},
      {"a%4", std::nullopt},
      {"%G1", std::nullopt},
      {"%1G", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(percentDecoded(c.text), c.decoded) << c.text;
}

}  // namespace
}  // namespace percent_decoding_test
}  // namespace vantle::platform
