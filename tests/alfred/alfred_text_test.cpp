// The small texts of the launcher's items.
#include "alfred/alfred_text.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace vantle::alfred {
namespace alfred_text_test {
namespace {

// Table tests for the pure text functions behind the items: digit grouping, paths shortened
// against a home folder, splitting off the last path component, and relative times. Each table
// sits at the edges where the output changes form, and the failing row's input is printed with the
// mismatch. The functions get the home folder and the current time as arguments, so the results do
// not depend on the machine or the clock. This constant is the separator expected between groups
// of three digits.
const std::string kGap = "\u202F";

TEST(GroupDigits, GroupsFromFiveDigitsOnWithANarrowNoBreakSpace) {
  struct Case {
    int64_t number;
    std::string text;
  };
  // The sign does not count as a digit, so -1234 stays whole while -12345 is grouped. The smallest
  // int64_t has no positive counterpart in its own type, so code that simply negates the number
  // would overflow on the last row.
  for (const Case& row : std::vector<Case>{
           {0, "0"},
           {1234, "1234"},
           {9999, "9999"},
           {12000, "12" + kGap + "000"},
           {100000, "100" + kGap + "000"},
           {1234567, "1" + kGap + "234" + kGap + "567"},
           {-1234, "-1234"},
           {-12345, "-12" + kGap + "345"},
           {std::numeric_limits<int64_t>::min(), "-9" + kGap + "223" + kGap + "372" + kGap + "036" +
                                                     kGap + "854" + kGap + "775" + kGap + "808"},
       }) {
    EXPECT_EQ(groupDigits(row.number), row.text) << row.number;
  }
}

TEST(TildePath, AbbreviatesOnlyTheHomeFolderAndWhatIsInsideIt) {
  struct Case {
    std::string path;
    std::string home;
    std::string shown;
  };
  // The home folder must match up to a component boundary: "/home/demox" begins with the same
  // characters but is another folder. A trailing slash on the home folder makes no difference, an
  // empty home shortens nothing, and with "/" as home only "/" itself becomes "~".
  for (const Case& row : std::vector<Case>{
           {"/home/demo", "/home/demo", "~"},
           {"/home/demo/Documents/a.txt", "/home/demo", "~/Documents/a.txt"},
           {"/home/demo/Documents", "/home/demo/", "~/Documents"},
           {"/home/demox/a.txt", "/home/demo", "/home/demox/a.txt"},
           {"/srv/a.txt", "/home/demo", "/srv/a.txt"},
           {"/home", "/home/demo", "/home"},
           {"/a.txt", "/", "/a.txt"},
           {"/", "/", "~"},
           {"/a.txt", "", "/a.txt"},
       }) {
    EXPECT_EQ(tildePath(row.path, row.home), row.shown) << row.path << " in " << row.home;
  }
}

TEST(PathComponents, SplitTheLastComponentOff) {
  struct Case {
    std::string path;
    std::string last;
    std::string rest;
  };
  // Trailing and doubled slashes yield no empty components, so "/x//y" splits into "y" and "/x".
  // The root is both its own last component and its own rest, and a bare name leaves an empty
  // rest.
  for (const Case& row : std::vector<Case>{
           {"/home/demo/a.txt", "a.txt", "/home/demo"},
           {"/home/demo/dir/", "dir", "/home/demo"},
           {"/a.txt", "a.txt", "/"},
           {"/", "/", "/"},
           {"a.txt", "a.txt", ""},
           {"/x//y", "y", "/x"},
       }) {
    EXPECT_EQ(lastPathComponent(row.path), row.last) << row.path;
    EXPECT_EQ(withoutLastPathComponent(row.path), row.rest) << row.path;
  }
}

TEST(RelativeTime, NamesTheLargestUnitThatFitsInFull) {
  const double now = 1'800'000'000;
  struct Case {
    double secondsBefore;
    std::string text;
  };
  // Counts are cut down, not rounded: 2 h 59 min is 10740 seconds, nearly 3 hours, and reads "2
  // hours ago". Likewise 8 days make 1 week and 800 days make 2 years. A negative value lies in
  // the future, and a time that is not a number reads as the present moment.
  for (const Case& row : std::vector<Case>{
           {0, "0 seconds ago"},
           {1, "1 second ago"},
           {59, "59 seconds ago"},
           {60, "1 minute ago"},
           {2 * 3600 + 59 * 60, "2 hours ago"},
           {86400, "1 day ago"},
           {6 * 86400, "6 days ago"},
           {8 * 86400, "1 week ago"},
           {40 * 86400, "1 month ago"},
           {800 * 86400, "2 years ago"},
           {-180, "in 3 minutes"},
           {-3600, "in 1 hour"},
           {std::nan(""), "0 seconds ago"},
       }) {
    EXPECT_EQ(relativeTime(now - row.secondsBefore, now), row.text) << row.secondsBefore;
  }
  // A moment from a damaged answer still gives words, not a broken count.
  std::string ancient = relativeTime(-1e300, now);
  // Only the ending is compared, so the count for such a huge span is left open.
  EXPECT_TRUE(ancient.ends_with(" years ago")) << ancient;
}

}  // namespace
}  // namespace alfred_text_test
}  // namespace vantle::alfred
