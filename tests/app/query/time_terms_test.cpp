// The times of dm: and dc: in local time, at a fixed moment in a zone with summer time.
#include "app/query/time_terms.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace vantle::app {
namespace time_terms_test {
namespace {

// Central European time, spelt out so that no zone database is needed: summer time from the last
// Sunday of March to the last Sunday of October.
constexpr const char* kZone = "CET-1CEST,M3.5.0,M10.5.0/3";

class TimeTermsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* zone = std::getenv("TZ")) saved_ = zone;
    setenv("TZ", kZone, 1);
    tzset();
  }
  void TearDown() override {
    if (saved_) {
      setenv("TZ", saved_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

  static int64_t local(int year, int month, int day, int hour = 0, int minute = 0) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_isdst = -1;
    return static_cast<int64_t>(std::mktime(&t));
  }

  std::optional<std::string> saved_;
};

TEST_F(TimeTermsTest, ReadsEveryFormAtAWednesdayAfternoonInMarch) {
  // Wednesday 18 March 2026, 15:30, in winter time; summer time starts on the 29th.
  int64_t now = local(2026, 3, 18, 15, 30);
  struct Case {
    std::string value;
    TimeSpan span;
  };
  using S = TimeSpan;
  std::optional<int64_t> open;
  for (const Case& c : std::vector<Case>{
           {"today", S{local(2026, 3, 18), local(2026, 3, 19)}},
           {"TODAY", S{local(2026, 3, 18), local(2026, 3, 19)}},
           {"yesterday", S{local(2026, 3, 17), local(2026, 3, 18)}},
           {"thisweek", S{local(2026, 3, 16), local(2026, 3, 23)}},
           {"lastweek", S{local(2026, 3, 9), local(2026, 3, 16)}},
           {"thismonth", S{local(2026, 3, 1), local(2026, 4, 1)}},
           {"lastmonth", S{local(2026, 2, 1), local(2026, 3, 1)}},
           {"thisyear", S{local(2026, 1, 1), local(2027, 1, 1)}},
           {"lastyear", S{local(2025, 1, 1), local(2026, 1, 1)}},
           // The latest month or weekday of the name, this one when it is now.
           {"march", S{local(2026, 3, 1), local(2026, 4, 1)}},
           {"feb", S{local(2026, 2, 1), local(2026, 3, 1)}},
           {"april", S{local(2025, 4, 1), local(2025, 5, 1)}},
           {"dec", S{local(2025, 12, 1), local(2026, 1, 1)}},
           {"mon", S{local(2026, 3, 16), local(2026, 3, 17)}},
           {"wednesday", S{local(2026, 3, 18), local(2026, 3, 19)}},
           {"thu", S{local(2026, 3, 12), local(2026, 3, 13)}},
           {"sun", S{local(2026, 3, 15), local(2026, 3, 16)}},
           // Back from now, m being months.
           {"10mins", S{now - 600, open}},
           {"6h", S{now - 6 * 3600, open}},
           {"7d", S{local(2026, 3, 11, 15, 30), open}},
           {"2weeks", S{local(2026, 3, 4, 15, 30), open}},
           {"3m", S{local(2025, 12, 18, 15, 30), open}},
           {"1y", S{local(2025, 3, 18, 15, 30), open}},
           // Written out, from local midnight.
           {"2025", S{local(2025, 1, 1), local(2026, 1, 1)}},
           {"2025-03", S{local(2025, 3, 1), local(2025, 4, 1)}},
           {"2025-03-14", S{local(2025, 3, 14), local(2025, 3, 15)}},
           {"2024-02-29", S{local(2024, 2, 29), local(2024, 3, 1)}},
           // After and before.
           {">2024", S{local(2025, 1, 1), open}},
           {">=2024", S{local(2024, 1, 1), open}},
           {"<2024", S{open, local(2024, 1, 1)}},
           {"<=2024", S{open, local(2025, 1, 1)}},
           {"<7d", S{open, local(2026, 3, 11, 15, 30)}},
           {">6h", S{now - 6 * 3600 + 1, open}},
           {">today", S{local(2026, 3, 19), open}},
           // Ranges: to the end of the last part, or before it when the start is open.
           {"2025-01..2025-03", S{local(2025, 1, 1), local(2025, 4, 1)}},
           {"..2024", S{open, local(2024, 1, 1)}},
           {"2024..", S{local(2024, 1, 1), open}},
           {"lastweek..yesterday", S{local(2026, 3, 9), local(2026, 3, 18)}},
           {"7d..1d", S{local(2026, 3, 11, 15, 30), local(2026, 3, 17, 15, 30) + 1}},
       }) {
    auto read = readTimeValue(c.value, now);
    ASSERT_TRUE(std::holds_alternative<TimeSpan>(read))
        << c.value << ": " << std::get<std::string>(read);
    EXPECT_EQ(std::get<TimeSpan>(read), c.span) << c.value;
  }
}

TEST_F(TimeTermsTest, KeepsTheTimeOfDayAcrossAClockChangeAndShortMonths) {
  // Wednesday 1 April 2026, noon in summer time: a week back is winter time.
  int64_t april = local(2026, 4, 1, 12);
  auto week = std::get<TimeSpan>(readTimeValue("7d", april));
  EXPECT_EQ(week.from, local(2026, 3, 25, 12));
  EXPECT_EQ(april - *week.from, 7 * 86400 - 3600);
  // The summer-time Sunday is 23 hours long.
  auto sunday = std::get<TimeSpan>(readTimeValue("sun", april));
  EXPECT_EQ(*sunday.before - *sunday.from, 23 * 3600);
  // A month back from 31 May is the end of April; three months back the end of February.
  int64_t may = local(2026, 5, 31, 9);
  EXPECT_EQ(std::get<TimeSpan>(readTimeValue("1m", may)).from, local(2026, 4, 30, 9));
  EXPECT_EQ(std::get<TimeSpan>(readTimeValue("3m", may)).from, local(2026, 2, 28, 9));
  // A year back from the 29th of February is the 28th.
  EXPECT_EQ(std::get<TimeSpan>(readTimeValue("1y", local(2024, 2, 29, 8))).from,
            local(2023, 2, 28, 8));
}

TEST_F(TimeTermsTest, NamesWhatItCannotRead) {
  int64_t now = local(2026, 3, 18, 15, 30);
  for (const char* value : {"someday", "", "..", "7x", "2025-13", "2025-02-30", "2025-3-1",
                            "ju", ">", "<=soon", "2025..later", "1899", "99999999999d"}) {
    auto read = readTimeValue(value, now);
    ASSERT_TRUE(std::holds_alternative<std::string>(read)) << value;
    const std::string& error = std::get<std::string>(read);
    EXPECT_FALSE(error.empty()) << value;
  }
  EXPECT_EQ(std::get<std::string>(readTimeValue("2025..later", now)).substr(0, 23),
            "\"later\" is not a time: ");
}

}  // namespace
}  // namespace time_terms_test
}  // namespace vantle::app
