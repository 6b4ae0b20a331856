// What a file name shows on a terminal: no control character reaches it, every letter does.
#include "link/terminal_text.hpp"

#include <gtest/gtest.h>

#include <string>

namespace vantle::link {
namespace terminal_text_test {
namespace {

struct Case {
  const char* what;
  std::string text;
  std::string shown;
};

class WithoutControlCharacters : public ::testing::TestWithParam<Case> {};

TEST_P(WithoutControlCharacters, ShowsEachControlCharacterAsAQuestionMark) {
  EXPECT_EQ(withoutControlCharacters(GetParam().text), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(
    Names, WithoutControlCharacters,
    ::testing::Values(Case{"plain", "/home/a/report 2026.pdf", "/home/a/report 2026.pdf"},
                      Case{"window title", "a\x1b]0;owned\x07.txt", "a?]0;owned?.txt"},
                      Case{"cursor up and erase", "x\x1b[1A\x1b[2Ky", "x?[1A?[2Ky"},
                      Case{"newline, tab, carriage return", "one\ntwo\tthree\rfour",
                           "one?two?three?four"},
                      Case{"a zero byte and DEL",
                           std::string("a\0b\x7f"
                                       "c",
                                       5),
                           "a?b?c"},
                      // U+009B, the one-character CSI, written as UTF-8.
                      Case{"C1 control as UTF-8",
                           "a\xc2\x9b"
                           "31mb",
                           "a?31mb"},
                      // The same byte alone, as an 8-bit terminal reads it.
                      Case{"C1 control as a lone byte",
                           "a\x9b"
                           "31mb",
                           "a?31mb"},
                      Case{"letters beyond ASCII", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x93\x81",
                           "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x93\x81"},
                      // U+00A0 and up are letters and signs, as is Latin-1's 0xE9 on its own.
                      Case{"no-break space and a Latin-1 byte",
                           "a\xc2\xa0"
                           "b\xe9",
                           "a\xc2\xa0"
                           "b\xe9"},
                      Case{"a sequence cut short", "a\xe2\x82", "a\xe2?"}),
    [](const ::testing::TestParamInfo<Case>& info) {
      std::string name;
      for (char c : std::string(info.param.what))
        name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
      return name;
    });

}  // namespace
}  // namespace terminal_text_test
}  // namespace vantle::link
