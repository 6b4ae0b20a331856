// Reading plain decimal numbers, as the command line's seconds and colours are read.
#include "link/decimal_number.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace vantle::link {
namespace decimal_number_test {
namespace {

struct NumberCase {
  std::string text;
  // No value means that the text must be refused.
  std::optional<double> value;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// NumberCase. The quotes make the empty text and stray spaces visible in a failure.
void PrintTo(const NumberCase& c, std::ostream* out) { *out << '"' << c.text << '"'; }

class DecimalNumberTest : public ::testing::TestWithParam<NumberCase> {};

TEST_P(DecimalNumberTest, ReadsOnlyPlainDecimal) {
  // Exact comparison is sound here, since a double holds each expected value exactly.
  EXPECT_EQ(parseDecimalNumber(GetParam().text), GetParam().value);
}

// One digit on either side of the point is enough, so ".5" and "3." read but "." does not.
// Exponents, hexadecimal, spaces and a second sign are refused, and so are 400 nines, which exceed
// the largest double, about 1.8e308.
INSTANTIATE_TEST_SUITE_P(
    Cases, DecimalNumberTest,
    ::testing::Values(NumberCase{"5", 5.0}, NumberCase{"-0.25", -0.25}, NumberCase{"+2.5", 2.5},
                      NumberCase{".5", 0.5}, NumberCase{"-.5", -0.5}, NumberCase{"3.", 3.0},
                      NumberCase{"007.50", 7.5}, NumberCase{"0", 0.0}, NumberCase{"86400", 86400.0},
                      NumberCase{"", std::nullopt}, NumberCase{"-", std::nullopt},
                      NumberCase{".", std::nullopt}, NumberCase{"+.", std::nullopt},
                      NumberCase{" 5", std::nullopt}, NumberCase{"5 ", std::nullopt},
                      NumberCase{"1e3", std::nullopt}, NumberCase{"0x10", std::nullopt},
                      NumberCase{"0x1p3", std::nullopt}, NumberCase{"inf", std::nullopt},
                      NumberCase{"nan", std::nullopt}, NumberCase{"1.2.3", std::nullopt},
                      NumberCase{"--1", std::nullopt}, NumberCase{"+-1", std::nullopt},
                      NumberCase{"1,5", std::nullopt},
                      NumberCase{std::string(400, '9'), std::nullopt}));

}  // namespace
}  // namespace decimal_number_test
}  // namespace vantle::link
