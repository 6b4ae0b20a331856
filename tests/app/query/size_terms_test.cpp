// The sizes of size:, counted in thousands.
#include "app/query/size_terms.hpp"

#include <gtest/gtest.h>

namespace vantle::app {
namespace size_terms_test {
namespace {

// Feeds written sizes to readSizeValue, which hands back a variant: a SizeSpan when the text
// reads, a message when it does not. The table pins both ends as inclusive byte counts in decimal
// units, with an empty optional for an open side.
TEST(SizeTermsTest, ReadsEveryForm) {
  struct Case {
    std::string value;
    SizeSpan span;
  };
  std::optional<uint64_t> open;
  // A size without a sign spans one step of its unit: 1.5kb runs from 1'500 to 1'500 + 1'000 - 1 =
  // 2'499, and a plain 500 covers one byte.
  for (const Case& c : std::vector<Case>{
           {"1mb", {1'000'000, 1'999'999}},
           {"1MB", {1'000'000, 1'999'999}},
           {"500", {500, 500}},
           {"0", {0, 0}},
           {"1.5kb", {1'500, 2'499}},
           {">1mb", {1'000'001, open}},
           {">=1mb", {1'000'000, open}},
           {"<500kb", {open, 499'999}},
           {"<=500kb", {open, 500'000}},
           {"10mb..50mb", {10'000'000, 50'000'000}},
           {"..2gb", {open, 2'000'000'000}},
           {"1tb..", {1'000'000'000'000, open}},
           {"2g", {2'000'000'000, 2'999'999'999}},
       }) {
    auto read = readSizeValue(c.value);
    // Stops here on a message, since std::get would throw on the wrong alternative.
    ASSERT_TRUE(std::holds_alternative<SizeSpan>(read))
        << c.value << ": " << std::get<std::string>(read);
    EXPECT_EQ(std::get<SizeSpan>(read), c.span) << c.value;
  }
  // Nothing is below no bytes.
  auto none = std::get<SizeSpan>(readSizeValue("<0"));
  EXPECT_FALSE(none.holds(0));
  EXPECT_FALSE(none.holds(1));
}

TEST(SizeTermsTest, NamesWhatItCannotRead) {
  for (const char* value : {"huge", "", "..", "1pb", "mb", ".5mb", "1.mb", "1..2..3",
                            "99999999999tb", ">", "-1mb"}) {
    auto read = readSizeValue(value);
    EXPECT_TRUE(std::holds_alternative<std::string>(read)) << value;
  }
  EXPECT_EQ(std::get<std::string>(readSizeValue("size")).substr(0, 20), "\"size\" is not a size");
}

}  // namespace
}  // namespace size_terms_test
}  // namespace vantle::app
