// Saved indexes: a tree written and read back whole with its facts and labels, and damaged files
// and files of the older format refused.
#include "app/index/saved_index.hpp"

#include <gtest/gtest.h>

#include <set>

namespace vantle::app {
namespace saved_index_test {
namespace {

// Every path below the root with a "/" after folders, in a set so the order of siblings does not
// matter.
std::set<std::string> paths(const NameIndex& index) {
  // Ids start at 1 to leave the root out, so an index holding nothing but its root gives an empty
  // set.
  std::set<std::string> all;
  for (EntryId id = 1; id < index.slotCount(); ++id) {
    // A removed entry can leave a slot that is not live, and asking for its path would bring it
    // back into the comparison. The "/" makes a folder that comes back as a file show up as a
    // difference.
    if (index.isLive(id)) all.insert(index.path(id) + (index.isDir(id) ? "/" : ""));
  }
  return all;
}

// The tree mixes entries with facts only, labels only, both and neither, since a saved entry
// carries a part only when its kind byte says so.
NameIndex sample() {
  NameIndex index("/home/me");
  EntryId docs = index.addChild(NameIndex::root(), "docs", true);
  index.setFacts(docs, EntryFacts{1700000000, 1600000000, 0, true});
  EntryId a = index.addChild(docs, "a.txt", false);
  // Times at both ends of what the index holds, and a size beyond 32 bits.
  index.setFacts(a, EntryFacts{0, UINT32_MAX, 5'000'000'000ULL, true});
  // The \xFF byte is not valid UTF-8: labels have to come back byte for byte, not as repaired
  // text.
  index.setLabels(a, EntryLabels{"Work,Tax \xFF", "Ana"});
  EntryId deep = index.addChild(index.addChild(docs, "x", true), "y", true);
  // A name may hold a newline although the header's lines end in one, because names are stored
  // with their length before them.
  EntryId odd = index.addChild(deep, "line\nbreak \xFF", false);
  // The reverse of the times of a.txt. The creation time is saved as a difference from the
  // modification time, so the two entries need the widest difference in both directions.
  index.setFacts(odd, EntryFacts{UINT32_MAX, 0, 1, true});
  // 4096 bytes is the longest label accepted; the refusal test below uses 4097.
  index.setLabels(odd, EntryLabels{"", std::string(4096, 'w')});
  // At 255 bytes the length no longer fits the seven bits of one length byte, so it takes two.
  EntryId longName = index.addChild(deep, std::string(255, 'n'), false);
  index.setLabels(longName, EntryLabels{"only,tags", ""});
  index.addChild(NameIndex::root(), "empty", true);
  EntryId gone = index.addChild(NameIndex::root(), "gone.txt", false);
  index.setFacts(gone, EntryFacts{5, 5, 5, true});
  // Removed after it was given facts, so that neither its name nor its facts may reach the saved
  // bytes.
  index.remove(gone);
  EntryId z = index.addChild(NameIndex::root(), "z.md", false);
  index.setFacts(z, EntryFacts{1700000100, 1700000100, 42, true});
  return index;
}

// Each path's facts and labels, as one line of text.
std::set<std::string> factsAndLabels(const NameIndex& index) {
  // Lines are keyed by path, not id, as decoding need not give an entry the id it had before.
  std::set<std::string> all;
  for (EntryId id = 1; id < index.slotCount(); ++id) {
    if (!index.isLive(id)) continue;
    EntryFacts facts = index.facts(id);
    std::string line = index.path(id) + " " + std::to_string(facts.known);
    // Unknown facts add only the 0 of the flag, which keeps them distinct from known facts whose
    // times and size are all zero.
    if (facts.known) {
      line += " " + std::to_string(facts.modified) + " " + std::to_string(facts.created) + " " +
              std::to_string(facts.size);
    }
    all.insert(line + " [" + index.labels(id).tags + "] [" + index.labels(id).author + "]");
  }
  return all;
}

TEST(SavedIndexTest, ATreeComesBackWhole) {
  NameIndex index = sample();
  auto back = decodeSavedIndex(encodeSavedIndex(index), "/home/me");
  ASSERT_TRUE(back);
  EXPECT_EQ(paths(*back), paths(index));
  EXPECT_EQ(back->count(), index.count());
  // Checked on the source index; the equality of the two path sets above carries it over to the
  // decoded one.
  EXPECT_EQ(paths(index).count("/home/me/gone.txt"), 0u);
  EXPECT_NE(back->find("/home/me/docs/x/y/line\nbreak \xFF"), kNoEntry);
  EXPECT_EQ(factsAndLabels(*back), factsAndLabels(index));
  EntryId a = back->find("/home/me/docs/a.txt");
  EXPECT_EQ(back->facts(a), (EntryFacts{0, UINT32_MAX, 5'000'000'000ULL, true}));
  EXPECT_EQ(back->labels(a), (EntryLabels{"Work,Tax \xFF", "Ana"}));
  // An entry never given facts must come back as unknown, not as known with zeros.
  EXPECT_FALSE(back->facts(back->find("/home/me/empty")).known);

  // A tree without entries is still a valid file: the decoder must return an index with a count of
  // 0, not a refusal.
  NameIndex empty("/srv");
  auto none = decodeSavedIndex(encodeSavedIndex(empty), "/srv");
  ASSERT_TRUE(none);
  EXPECT_EQ(none->count(), 0u);
}

TEST(SavedIndexTest, DamagedOrForeignFilesAreRefused) {
  std::string bytes = encodeSavedIndex(sample());
  // The root path is the second line of the header, and it must equal the root the caller asks
  // for.
  EXPECT_FALSE(decodeSavedIndex(bytes, "/home/other")) << "another folder's index";
  // The cuts leave nothing, part of the first header line, half the file, and all but the last
  // byte.
  for (size_t cut : {size_t{0}, size_t{10}, bytes.size() / 2, bytes.size() - 1}) {
    EXPECT_FALSE(decodeSavedIndex(bytes.substr(0, cut), "/home/me")) << "cut at " << cut;
  }
  EXPECT_FALSE(decodeSavedIndex(bytes + "x", "/home/me")) << "bytes after the end";
  std::string wrongFormat = bytes;
  // The character before the first newline is the format number, so only that changes.
  wrongFormat[wrongFormat.find('\n') - 1] = '9';
  EXPECT_FALSE(decodeSavedIndex(wrongFormat, "/home/me"));

  // An entry two levels below the one before it, and one below a file.
  std::string header = std::string("vantle saved index 2\n/r\n");
  // An entry is its depth, name length, kind byte and name; depth 0 ends the list and the number
  // of entries follows. Here "a" has depth 2 with no folder at depth 1 before it. The literal is
  // split because "\x00a" would be read as one escape, and the length is given because the bytes
  // include zeros.
  EXPECT_FALSE(decodeSavedIndex(header + std::string("\x02\x01\x00"
                                                     "a\x00\x01",
                                                     6),
                                "/r"));
  EXPECT_FALSE(decodeSavedIndex(header + std::string("\x01\x01\x00"
                                                     "f"
                                                     "\x02\x01\x00"
                                                     "g"
                                                     "\x00\x02",
                                                     10),
                                "/r"));
  // The same bytes shape as the refused file, but kind 1 marks the parent as a folder. Its success
  // shows that the refusal above comes from the parent being a file and not from a slip in the
  // handwritten bytes.
  EXPECT_TRUE(decodeSavedIndex(header + std::string("\x01\x01\x01"
                                                    "d"
                                                    "\x02\x01\x00"
                                                    "g"
                                                    "\x00\x02",
                                                    10),
                               "/r"));
}

TEST(SavedIndexTest, FactsAndLabelsThatNoIndexHoldsAreRefused) {
  std::string header = "vantle saved index 2\n/r\n";
  // One file "f" of this kind byte and these bytes after its name, then the end.
  auto file = [&](char kind, const std::string& after) {
    // Depth 1, name length 1, the kind, the name, then the closing 0 and the count of 1.
    return header + std::string("\x01\x01", 2) + kind + "f" + after + std::string("\x00\x01", 2);
  };
  // Signed values alternate around zero: 0 is 0, 1 is -1, 2 is 1. So \x02 reads as 1, while the
  // size is a plain 5.
  std::string facts = std::string("\x02\x00\x05", 3);  // modified 1, created the same, 5 bytes
  ASSERT_TRUE(decodeSavedIndex(file('\x02', facts), "/r"));
  EXPECT_EQ(decodeSavedIndex(file('\x02', facts), "/r")->facts(1), (EntryFacts{1, 1, 5, true}));
  // One empty label is fine as long as the other holds something: here tags "t" and no author.
  ASSERT_TRUE(decodeSavedIndex(file('\x04', std::string("\x01t\x00", 3)), "/r"));

  // Lengths carry seven bits a byte, lowest first: \x81\x20 is 1 + 32 * 128 = 4097.
  const std::string tooLong = "\x81\x20" + std::string(4097, 't') + std::string(1, '\0');
  // \x01 reads as -1, one second before the earliest time held.
  const std::string beforeNineteenSeventy = std::string("\x01\x00\x00", 3);
  // The bytes give 32 * 2^28 = 2^33, which reads as 2^32, one more than UINT32_MAX.
  const std::string pastTheEnd = "\x80\x80\x80\x80\x20" + std::string("\x00\x00", 2);
  // All 64 bits set, which reads as -2^63; the decoder has to refuse it without letting its
  // arithmetic overflow into a valid time.
  const std::string hugeDifference =
      "\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\x01" + std::string("\x00\x00", 2);
  struct Case {
    const char* what;
    std::string bytes;
  };
  // In the case cut short, the closing 0 is taken for the missing size and the count for the depth
  // of an entry that never comes.
  for (const Case& c : {
           Case{"an unknown kind bit", file('\x08', "")},
           Case{"facts cut short", file('\x02', std::string("\x02\x00", 2))},
           Case{"a modification before 1970", file('\x02', beforeNineteenSeventy)},
           Case{"a modification after 2106", file('\x02', pastTheEnd)},
           Case{"a difference no two times have", file('\x02', hugeDifference)},
           Case{"labels that are empty", file('\x04', std::string("\x00\x00", 2))},
           Case{"a label longer than any kept", file('\x04', tooLong)},
       }) {
    EXPECT_FALSE(decodeSavedIndex(c.bytes, "/r")) << c.what;
  }
}

TEST(SavedIndexTest, AnIndexSavedInTheFormatBeforeFactsIsRefused) {
  // What the app saved before it kept facts: names only, which would read as never looked at.
  std::string older = std::string("vantle saved index 1\n/r\n") + std::string(
                                                                      "\x01\x01\x01"
                                                                      "d"
                                                                      "\x02\x01\x00"
                                                                      "g"
                                                                      "\x00\x02",
                                                                      10);
  // These entries are accepted above under format 2, so the format number alone causes the
  // refusal.
  EXPECT_FALSE(decodeSavedIndex(older, "/r"));
}

TEST(SavedIndexTest, EachScopeHasAFileNameOfItsOwn) {
  std::string home = savedIndexFile("/c", "home");
  // The name depends on nothing but its arguments, otherwise a later run could not find what an
  // earlier one saved.
  EXPECT_EQ(home, savedIndexFile("/c", "home"));
  EXPECT_NE(home, savedIndexFile("/c", "/home/me/projects"));
  EXPECT_EQ(savedIndexFile("/c", "/a/../../etc/passwd").find("/c/"), 0u);
  // The search starts just past "/c/". Finding no other slash means the scope became a single file
  // name, so its ".." parts cannot lead out of the folder.
  EXPECT_EQ(savedIndexFile("/c", "/a/../../etc/passwd").find('/', 3), std::string::npos);
}

}  // namespace
}  // namespace saved_index_test
}  // namespace vantle::app
