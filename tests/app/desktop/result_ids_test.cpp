// The ids of the desktop's results: opaque, the same for the same path while kept, and
// forgotten oldest first past the capacity.
#include "app/desktop/result_ids.hpp"

#include <gtest/gtest.h>

namespace vantle::app {
namespace result_ids_test {
namespace {

TEST(ResultIdsTest, APathKeepsItsIdAndOtherIdsNameNothing) {
  ResultIds ids;
  std::string a = ids.idFor("/home/me/a.txt");
  std::string b = ids.idFor("/home/me/b.txt");
  EXPECT_NE(a, b);
  EXPECT_EQ(ids.idFor("/home/me/a.txt"), a);
  EXPECT_EQ(a.find('/'), std::string::npos) << "an id must not show the path";
  EXPECT_EQ(ids.pathOf(a), "/home/me/a.txt");
  EXPECT_EQ(ids.pathOf(b), "/home/me/b.txt");
  for (const char* unknown : {"", "/home/me/a.txt", "vantle-0", "vantle-3", "vantle-1 "}) {
    EXPECT_EQ(ids.pathOf(unknown), std::nullopt) << unknown;
  }
}

TEST(ResultIdsTest, TheOldestAreForgottenPastTheCapacity) {
  ResultIds ids(3);
  std::vector<std::string> given;
  for (int i = 0; i < 5; ++i) given.push_back(ids.idFor("/f" + std::to_string(i)));
  EXPECT_EQ(ids.pathOf(given[0]), std::nullopt);
  EXPECT_EQ(ids.pathOf(given[1]), std::nullopt);
  for (int i = 2; i < 5; ++i) EXPECT_EQ(ids.pathOf(given[i]), "/f" + std::to_string(i));
  // A forgotten path comes back under a new id, never its old one.
  std::string again = ids.idFor("/f0");
  EXPECT_NE(again, given[0]);
  EXPECT_EQ(ids.pathOf(again), "/f0");
  EXPECT_EQ(ids.pathOf(given[2]), std::nullopt);
}

}  // namespace
}  // namespace result_ids_test
}  // namespace vantle::app
