// Users' home folders from lines of the password file.
#include "platform/user_home.hpp"

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <optional>
#include <string>

namespace vantle::platform {
namespace user_home_test {
namespace {

// Checks finding a home folder in password-file text and in the system's own database. The first
// test runs a table of lookups over made-up lines, where a name that is given decides alone and
// the user id counts only when the name is empty.
struct LinesCase {
  const char* what;
  std::string name;
  uid_t uid;
  std::optional<std::string> home;
};

TEST(UserHomeTest, FindsTheEntryByNameOrByUserId) {
  const std::string lines =
      "root:x:0:0:root:/root:/bin/bash\n"
      "broken:x:5:5\n"
      "nohome:x:7:7:No home:::/bin/sh\n"
      "ann:x:1000:1000:Ann,,,:/home/ann:/bin/bash\n"
      "anne:x:1001:1001::/home/anne:/usr/bin/fish";  // no newline at the end
  // The rows that search by name pass 0, which is root's id, so falling back to the id would
  // wrongly give /root. An entry with an empty home counts as having none.
  const LinesCase cases[] = {
      {"by name", "ann", 0, "/home/ann"},
      {"by name, not a prefix of another", "anne", 0, "/home/anne"},
      {"by user id", "", 1000, "/home/ann"},
      {"by user id, the last line", "", 1001, "/home/anne"},
      {"unknown name", "bob", 0, std::nullopt},
      {"unknown user id", "", 4242, std::nullopt},
      {"too few fields", "broken", 0, std::nullopt},
      {"an empty home", "nohome", 0, std::nullopt},
      {"a name is not a user id", "1000", 0, std::nullopt},
  };
  for (const LinesCase& c : cases) {
    EXPECT_EQ(homeInPasswordLines(lines, c.name, c.uid), c.home) << c.what;
  }
  EXPECT_EQ(homeInPasswordLines("", "root", 0), std::nullopt);
}

TEST(UserHomeTest, AgreesWithTheSystemsDatabase) {
  passwd* me = ::getpwuid(::geteuid());
  ASSERT_NE(me, nullptr);
  // An empty name stands for the effective user of this process.
  EXPECT_EQ(userHome(""), std::string(me->pw_dir));
  EXPECT_EQ(userHome(me->pw_name), std::string(me->pw_dir));
  EXPECT_EQ(userHome("no-such-user-of-vantle"), std::nullopt);
}

}  // namespace
}  // namespace user_home_test
}  // namespace vantle::platform
