// Which paths a download may open: indexed regular files of the scopes, and nothing that a
// hostile path, a link or a file outside the scopes could reach.
#include "app/fileserver/served_file.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "app/index/index_store.hpp"
#include "tests/support/sandbox.hpp"

namespace vantle::app::fileserver {
namespace served_file_test {
namespace {

namespace fs = std::filesystem;

// Each test gets a fresh sandbox with a scope folder, a private folder beside it and a store whose
// only scope is the first. SetUp plants what a request could try to reach: a plain file, links
// that lead out, a bare folder and a file the index has never seen.
class ServedFileTest : public ::testing::Test {
 protected:
  testing::Sandbox sandbox;
  // Members are initialised in the order they are declared, so sandbox has to stay above the two
  // paths built from its home.
  std::string root = sandbox.home + "/shared";
  std::string outside = sandbox.home + "/private";
  std::unique_ptr<IndexStore> store;

  void SetUp() override {
    fs::create_directories(root + "/docs");
    fs::create_directories(outside);
    std::ofstream(root + "/docs/notes.txt") << "served";
    std::ofstream(outside + "/secret.txt") << "not served";
    // Both links lie inside the scope while their targets lie outside, so comparing the path's
    // text with the scope's folder would not be enough to refuse them.
    fs::create_symlink(outside + "/secret.txt", root + "/docs/link-out.txt");
    fs::create_symlink(outside, root + "/folder-out");
    fs::create_directories(root + "/folder");
    store = std::make_unique<IndexStore>(scopesForFolders({root}, sandbox.home), IgnoreRules{},
                                         IndexStore::Options{});
    store->startWalk(0, false);
    // The walk has to be over before unindexed.txt is written, or it might still pick the file up
    // and the case for it would fail.
    store->waitForWalks();
    // Made after the walk: on disk, in the scope, but not in the index.
    std::ofstream(root + "/docs/unindexed.txt") << "later";
  }
};

TEST_F(ServedFileTest, OpensAnIndexedFileWithItsSizeAndTag) {
  auto opened = openServedFile(*store, root + "/docs/notes.txt");
  ASSERT_TRUE(std::holds_alternative<ServedFile>(opened));
  const ServedFile& file = std::get<ServedFile>(opened);
  EXPECT_EQ(file.size, 6u);
  char bytes[6];
  // pread is given offset 0, so the check does not depend on where the descriptor stands.
  EXPECT_EQ(::pread(file.fd.get(), bytes, 6, 0), 6);
  EXPECT_EQ(std::string(bytes, 6), "served");
  EXPECT_FALSE(file.etag.empty());

  // Another content, another tag.
  std::ofstream(root + "/docs/notes.txt") << "changed!";
  // The content grows from 6 to 8 bytes, so the two states differ in size even if both writes get
  // the same modification time. The earlier result stays in scope because file refers into it.
  auto again = openServedFile(*store, root + "/docs/notes.txt");
  ASSERT_TRUE(std::holds_alternative<ServedFile>(again));
  EXPECT_NE(std::get<ServedFile>(again).etag, file.etag);
}

TEST_F(ServedFileTest, RefusesWhatIsNotAnIndexedFileOfTheScopes) {
  struct Case {
    std::string path;
    Refusal refusal;
  };
  // The refusal tells two kinds apart: badPath for a path whose form is wrong, even where it would
  // lead to a served file, and notServed for a well-formed path that leads to nothing on offer.
  // The case with a zero byte gives its length, 5, because a string built from the bare literal
  // would end at that byte.
  const Case cases[] = {
      {"../../etc/passwd", Refusal::badPath},
      {root + "/docs/../../private/secret.txt", Refusal::badPath},
      {root + "/./docs/notes.txt", Refusal::badPath},
      {root + "//docs/notes.txt", Refusal::badPath},
      {root + "/docs/notes.txt/", Refusal::badPath},
      {"docs/notes.txt", Refusal::badPath},
      {"", Refusal::badPath},
      {root + "/docs/notes.txt" + std::string("\0.png", 5), Refusal::badPath},
      {"/etc/passwd", Refusal::notServed},
      {outside + "/secret.txt", Refusal::notServed},
      {root + "/docs/link-out.txt", Refusal::notServed},
      {root + "/folder-out/secret.txt", Refusal::notServed},
      {root + "/docs/unindexed.txt", Refusal::notServed},
      {root + "/docs/missing.txt", Refusal::notServed},
      {root + "/folder", Refusal::notServed},
  };
  for (const Case& c : cases) {
    auto opened = openServedFile(*store, c.path);
    // Asserted rather than expected, because std::get on the other alternative would throw. A
    // failure here ends the test, so later cases are not run.
    ASSERT_TRUE(std::holds_alternative<Refusal>(opened)) << c.path;
    EXPECT_EQ(std::get<Refusal>(opened), c.refusal) << c.path;
  }
}

TEST_F(ServedFileTest, RefusesAFileOfAScopeThatIsOff) {
  // Scope 0 is the only one, made from root. The path is the one that opens in the first test, so
  // the switch alone accounts for the refusal.
  store->setEnabled(0, false, false);
  auto opened = openServedFile(*store, root + "/docs/notes.txt");
  ASSERT_TRUE(std::holds_alternative<Refusal>(opened));
  EXPECT_EQ(std::get<Refusal>(opened), Refusal::notServed);
}

// The download's name is the path's last part, and nothing in it can end the header or add a
// parameter: quotes, semicolons, spaces, line breaks and non-ASCII bytes are all encoded.
TEST(AttachmentDispositionTest, NamesTheFileWithEveryOddBytePercentEncoded) {
  struct Case {
    std::string path;
    std::string disposition;
  };
  // Encoding works on bytes, not characters: é is the two bytes C3 A9 in UTF-8 and becomes %C3%A9.
  // A percent sign in the name is encoded too, so 100% becomes 100%25 and cannot be read as the
  // start of an escape.
  const Case cases[] = {
      {"/home/u/notes.txt", "attachment; filename*=UTF-8''notes.txt"},
      {"/home/u/r\xc3\xa9sum\xc3\xa9 1.pdf",
       "attachment; filename*=UTF-8''r%C3%A9sum%C3%A9%201.pdf"},
      {"/x/a\"; filename=evil.exe", "attachment; filename*=UTF-8''a%22%3B%20filename%3Devil.exe"},
      {"/x/line\r\nSet-Cookie: a=b",
       "attachment; filename*=UTF-8''line%0D%0ASet-Cookie%3A%20a%3Db"},
      {"/x/100%_done~!#$&+^`|.txt", "attachment; filename*=UTF-8''100%25_done~!#$&+^`|.txt"},
      {"/x/<img src=x>.txt", "attachment; filename*=UTF-8''%3Cimg%20src%3Dx%3E.txt"},
  };
  for (const Case& c : cases) EXPECT_EQ(attachmentDisposition(c.path), c.disposition) << c.path;
}

}  // namespace
}  // namespace served_file_test
}  // namespace vantle::app::fileserver
