// The themed icons of results, and their serialized GIcon form.
#include "app/desktop/file_icons.hpp"

#include <gtest/gtest.h>

namespace vantle::app {
namespace file_icons_test {
namespace {

// The names run from the most exact to the most general, so a theme that lacks the first can still
// show the second.
TEST(FileIconsTest, EachTypeHasItsOwnIconThenItsFamilys) {
  struct Case {
    const char* path;
    bool isDir;
    std::vector<std::string> names;
    std::string serialized;
  };
  // The extension is what follows the last dot of the file's own name, in either case: a.tar.gz
  // counts as gz, and the dot in me.d does not count. A leading dot starts no extension, so
  // .bashrc is plain text like Makefile, while "trailing." is treated as an unknown type. A folder
  // stays a folder whatever its name ends in.
  for (const Case& c : std::vector<Case>{
           {"/home/me/Report.PDF",
            false,
            {"application-pdf", "x-office-document"},
            ". GThemedIcon application-pdf x-office-document"},
           {"/home/me/a.tar.gz",
            false,
            {"application-gzip", "package-x-generic"},
            ". GThemedIcon application-gzip package-x-generic"},
           {"/home/me/photo.jpeg",
            false,
            {"image-jpeg", "image-x-generic"},
            ". GThemedIcon image-jpeg image-x-generic"},
           {"/home/me/page.html", false, {"text-html"}, "text-html"},
           {"/home/me/notes.pdf", true, {"folder"}, "folder"},
           {"/home/me/Makefile", false, {"text-x-generic"}, "text-x-generic"},
           {"/home/me/.bashrc", false, {"text-x-generic"}, "text-x-generic"},
           {"/home/me.d/file", false, {"text-x-generic"}, "text-x-generic"},
           {"/home/me/data.qqq", false, {"application-x-generic"}, "application-x-generic"},
           {"/home/me/trailing.", false, {"application-x-generic"}, "application-x-generic"},
       }) {
    EXPECT_EQ(iconNames(c.path, c.isDir), c.names) << c.path;
    // A single name is serialized bare, several as a dot, the type name GThemedIcon and the names,
    // parted by spaces.
    EXPECT_EQ(serializedIcon(iconNames(c.path, c.isDir)), c.serialized) << c.path;
  }
}

}  // namespace
}  // namespace file_icons_test
}  // namespace vantle::app
