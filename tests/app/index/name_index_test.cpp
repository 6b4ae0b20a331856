// The compact index of one folder tree: paths rebuilt from parent links, removal, moves, reuse.
#include "app/index/name_index.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <set>

namespace vantle::app {
namespace name_index_test {
namespace {

// Lists the live entries as full paths, folders with a trailing slash. Counting starts at 1
// because slot 0 is the root, which the expected sets leave out, and freed slots are passed over.
std::set<std::string> allPaths(const NameIndex& index) {
  std::set<std::string> paths;
  for (EntryId id = 1; id < index.slotCount(); ++id) {
    if (index.isLive(id)) paths.insert(index.path(id) + (index.isDir(id) ? "/" : ""));
  }
  return paths;
}

TEST(NameIndexTest, RebuildsPathsFromParentLinks) {
  NameIndex index("/home/me");
  EntryId docs = index.addChild(index.root(), "docs", true);
  EntryId notes = index.addChild(docs, "notes.txt", false);
  EXPECT_EQ(index.path(notes), "/home/me/docs/notes.txt");
  // The length is asked for apart from the path, so the two must agree.
  EXPECT_EQ(index.pathLength(notes), index.path(notes).size());
  // Entries directly in the root have depth 0, so a file one folder down has 1.
  EXPECT_EQ(index.depth(notes), 1u);
  EXPECT_EQ(index.find("/home/me/docs/notes.txt"), notes);
  // A trailing slash on a folder's path is accepted and finds the same entry.
  EXPECT_EQ(index.find("/home/me/docs/"), docs);
  EXPECT_EQ(index.find("/home/me"), index.root());
  // "/home/meow" begins with the text "/home/me" but is another folder, so the match has to end at
  // a slash.
  EXPECT_EQ(index.find("/home/meow/docs"), kNoEntry);
  EXPECT_EQ(index.find("/home/me/docs/missing"), kNoEntry);
  // docs and notes.txt; the root is not counted.
  EXPECT_EQ(index.count(), 2u);
}

TEST(NameIndexTest, RootFolderOfTheWholeDiskJoinsWithoutADoubleSlash) {
  NameIndex index("/");
  EntryId etc = index.addChild(index.root(), "etc", true);
  EntryId hosts = index.addChild(etc, "hosts", false);
  // The root's path already ends in a slash, so joining must not add one. The length follows the
  // same rule and comes to 10.
  EXPECT_EQ(index.path(hosts), "/etc/hosts");
  EXPECT_EQ(index.pathLength(hosts), std::string("/etc/hosts").size());
  EXPECT_EQ(index.find("/etc/hosts"), hosts);
}

TEST(NameIndexTest, KeepsNamesByteForByte) {
  NameIndex index("/t");
  // The length is given outright: ten bytes up to the end of "break", newline included, and two
  // that are not valid UTF-8.
  std::string odd = std::string("line\nbreak\xff\xfe", 12);
  EntryId id = index.addChild(index.root(), odd, false);
  EXPECT_EQ(index.name(id), odd);
  EXPECT_EQ(index.path(id), "/t/" + odd);
  EXPECT_EQ(index.find("/t/" + odd), id);
}

TEST(NameIndexTest, RefusesNamesNoFileSystemAllows) {
  NameIndex index("/t");
  EXPECT_EQ(index.addChild(index.root(), "", false), kNoEntry);
  // 255 bytes is the longest name taken. One more is refused with `kNoEntry`, and nothing is
  // added.
  EXPECT_EQ(index.addChild(index.root(), std::string(256, 'a'), false), kNoEntry);
  EXPECT_NE(index.addChild(index.root(), std::string(255, 'a'), false), kNoEntry);
}

TEST(NameIndexTest, RemovesASubtreeAndReusesItsSlots) {
  NameIndex index("/r");
  EntryId a = index.addChild(index.root(), "a", true);
  EntryId b = index.addChild(a, "b", true);
  index.addChild(b, "c.txt", false);
  EntryId keep = index.addChild(index.root(), "keep.txt", false);
  size_t slots = index.slotCount();
  // The folder itself counts too: a, b and c.txt.
  EXPECT_EQ(index.remove(a), 3u);
  EXPECT_EQ(index.count(), 1u);
  EXPECT_EQ(allPaths(index), (std::set<std::string>{"/r/keep.txt"}));
  EXPECT_EQ(index.mask(a), 0u) << "a free slot must never pass a mask test";
  EXPECT_EQ(index.remove(a), 0u) << "removing twice removes nothing";
  // The root cannot be removed; the call answers 0 as it does for a free slot.
  EXPECT_EQ(index.remove(index.root()), 0u);
  index.addChild(index.root(), "x", false);
  index.addChild(index.root(), "y", false);
  index.addChild(index.root(), "z", false);
  // Three entries went and three came, so the number of slots must be what it was before the
  // removal.
  EXPECT_EQ(index.slotCount(), slots) << "freed slots are used again";
  EXPECT_EQ(index.path(keep), "/r/keep.txt");
}

TEST(NameIndexTest, MovesAnEntryWithEverythingBelowIt) {
  NameIndex index("/r");
  EntryId from = index.addChild(index.root(), "from", true);
  EntryId to = index.addChild(index.root(), "to", true);
  EntryId inner = index.addChild(from, "inner", true);
  EntryId file = index.addChild(inner, "file.md", false);
  // Takes the new parent and the new name in one step. Only the moved folder's own link and name
  // need to change: the file below it keeps its id, and its path comes out right because it is
  // rebuilt through the parents.
  index.move(inner, to, "renamed");
  EXPECT_EQ(index.path(file), "/r/to/renamed/file.md");
  EXPECT_EQ(index.findChild(from, "inner"), kNoEntry);
  EXPECT_EQ(index.find("/r/to/renamed/file.md"), file);
}

TEST(NameIndexTest, CompactsNamesAfterManyRemovalsWithoutLosingAny) {
  NameIndex index("/r");
  std::vector<EntryId> ids;
  for (int i = 0; i < 2000; ++i) {
    ids.push_back(index.addChild(index.root(), "file-number-" + std::to_string(i), false));
  }
  // Every second entry goes, which leaves 1000 and gaps all through the stored names.
  for (int i = 0; i < 2000; i += 2) index.remove(ids[i]);
  for (int i = 1; i < 2000; i += 2) {
    // The ids from before the removals must still lead to the right names, even where the bytes
    // have been moved together.
    EXPECT_EQ(index.name(ids[i]), "file-number-" + std::to_string(i));
  }
  EXPECT_EQ(index.count(), 1000u);
}

// A search reads short names in whole blocks; the bytes after the last name must be the index's
// (the address sanitizer tells when they are not).
TEST(NameIndexTest, KeepsReadableBytesAfterEveryName) {
  NameIndex index("/t");
  auto readPast = [&](EntryId id) {
    std::string_view name = index.name(id);
    // Reads the last of the `kNameSlack` bytes behind the name. It is volatile so that the
    // compiler keeps a read whose value nobody uses.
    volatile char last = name.data()[name.size() + kNameSlack - 1];
    (void)last;
    return std::string(name);
  };
  EntryId folder = index.addChild(index.root(), "folder", true);
  EntryId last = kNoEntry;
  for (int i = 0; i < 3000; ++i) {
    std::string name(1, 'n');
    last = index.addChild(folder, name.append(std::to_string(i)), false);
  }
  // Gives up spare capacity, which could otherwise hide that the bytes after the last name are not
  // there.
  index.shrinkToFit();
  EXPECT_EQ(readPast(last), "n2999");
  // The new name has 17 bytes where "n2999" had 5, so it cannot stay in the old place. The new
  // parent is the root, so the entry survives when the folder is removed below.
  index.move(last, index.root(), "moved and renamed");
  index.shrinkToFit();
  EXPECT_EQ(readPast(last), "moved and renamed");
  // Removing most names compacts them into a new arena.
  index.remove(folder);
  index.shrinkToFit();
  EXPECT_EQ(readPast(last), "moved and renamed");
  index.clear();
  // The smallest case: one name of a single byte in an index that was just emptied.
  EntryId alone = index.addChild(index.root(), "x", false);
  index.shrinkToFit();
  EXPECT_EQ(readPast(alone), "x");
}

TEST(NameIndexTest, GraftsAnotherTreeBelowAFolder) {
  NameIndex walked("/elsewhere");
  EntryId sub = walked.addChild(walked.root(), "sub", true);
  walked.addChild(sub, "deep.txt", false);
  walked.addChild(walked.root(), "top.txt", false);
  NameIndex index("/r");
  EntryId target = index.addChild(index.root(), "new", true);
  // The root of the walked tree is not copied; its children land directly in the target. So
  // "/elsewhere/sub" becomes "/r/new/sub".
  index.graft(target, walked);
  EXPECT_EQ(allPaths(index), (std::set<std::string>{"/r/new/", "/r/new/sub/", "/r/new/sub/deep.txt",
                                                    "/r/new/top.txt"}));
}

TEST(NameIndexTest, KeepsEachEntrysFactsAndLabelsApartFromTheOthers) {
  NameIndex index("/home/me");
  EntryId docs = index.addChild(index.root(), "docs", true);
  // The ids come back in the order of the list, which the checks below rely on. The second size is
  // above 4,294,967,295 and so does not fit in 32 bits.
  std::vector<EntryId> ids = index.addChildren(
      docs, {{"small.txt", false, EntryFacts{1700000000, 1600000000, 12, true}},
             {"huge.iso", false, EntryFacts{1700000001, 1700000001, 5'000'000'000ULL, true}},
             {"unseen", false, EntryFacts{}}});
  EXPECT_EQ(index.facts(ids[0]), (EntryFacts{1700000000, 1600000000, 12, true}));
  EXPECT_EQ(index.facts(ids[1]).size, 5'000'000'000ULL);
  // Default facts mean that nothing was read, which `known` tells apart from a real size or time
  // of zero.
  EXPECT_FALSE(index.facts(ids[2]).known);
  EXPECT_FALSE(index.facts(docs).known);

  // Times outside what the index holds are kept as the nearer end of its range.
  index.setFacts(ids[2], EntryFacts{-5, int64_t{1} << 40, 0, true});
  EXPECT_EQ(index.facts(ids[2]), (EntryFacts{0, UINT32_MAX, 0, true}));

  index.setLabels(ids[0], EntryLabels{"Work,Client work", "Ana"});
  EXPECT_EQ(index.labels(ids[0]).tags, "Work,Client work");
  EXPECT_TRUE(index.labels(ids[1]).empty());
  // New facts leave the labels alone, and a smaller size lets the big one go.
  index.setFacts(ids[0], EntryFacts{1, 2, 3, true});
  // This entry had the size of five billion. If that were left behind, the size would not come
  // back as 3.
  index.setFacts(ids[1], EntryFacts{1, 2, 3, true});
  EXPECT_EQ(index.labels(ids[0]).author, "Ana");
  EXPECT_EQ(index.facts(ids[1]).size, 3u);
  // Setting empty labels is how labels are taken away.
  index.setLabels(ids[0], EntryLabels{});
  EXPECT_FALSE(index.hasLabels(ids[0]));
}

TEST(NameIndexTest, AReusedSlotStartsWithoutTheFactsOfItsLastEntry) {
  NameIndex index("/r");
  EntryId old = index.addChild(index.root(), "old", false);
  // A size beyond 32 bits and both labels, so that everything an entry can leave behind is there
  // before it is removed.
  index.setFacts(old, EntryFacts{10, 10, 6'000'000'000ULL, true});
  index.setLabels(old, EntryLabels{"x", "y"});
  index.remove(old);
  EntryId fresh = index.addChild(index.root(), "fresh", false);
  // The checks that follow say something only if the new entry really sits in the freed slot, so
  // the test stops here if it does not.
  ASSERT_EQ(fresh, old);
  EXPECT_FALSE(index.facts(fresh).known);
  EXPECT_FALSE(index.hasLabels(fresh));
}

TEST(NameIndexTest, GraftingCopiesFactsAndLabels) {
  NameIndex part("/elsewhere");
  EntryId file = part.addChild(part.root(), "a.pdf", false);
  part.setFacts(file, EntryFacts{100, 90, 7'000'000'000ULL, true});
  part.setLabels(file, EntryLabels{"tax", ""});
  NameIndex index("/r");
  EntryId folder = index.addChild(index.root(), "in", true);
  index.graft(folder, part);
  EntryId copy = index.find("/r/in/a.pdf");
  ASSERT_NE(copy, kNoEntry);
  // The two ids belong to different indexes and need not be equal, so the contents are compared.
  EXPECT_EQ(index.facts(copy), part.facts(file));
  EXPECT_EQ(index.labels(copy), part.labels(file));
  index.clear();
  // Clearing must drop facts and labels along with the names, or this entry could take over those
  // of an earlier one.
  EntryId again = index.addChild(index.root(), "b", false);
  EXPECT_FALSE(index.facts(again).known);
  EXPECT_FALSE(index.hasLabels(again));
}

TEST(NameIndexTest, MaskCoversExactlyTheKindsOfCharacters) {
  EXPECT_EQ(characterMask("abc") & characterMask("ABC"), characterMask("abc"));
  EXPECT_EQ(characterMask("Report.PDF"), characterMask("report.pdf"));
  EXPECT_NE(characterMask("a"), characterMask("b"));
  uint32_t name = characterMask("annual-report_2023.pdf");
  // Each word's bits must all be in the name's mask. "rpt" passes although it is nowhere in the
  // name as such: the mask knows which characters occur, not their order. A missing bit rules a
  // name out, while a full match still has to be checked against the name.
  for (std::string word : {"report", "2023", ".pdf", "ual-r", "rpt"}) {
    EXPECT_EQ(name & characterMask(word), characterMask(word)) << word;
  }
  EXPECT_NE(name & characterMask("x"), characterMask("x"));
}

TEST(NameIndexTest, FineMaskCountsLettersAndNamesDigits) {
  EXPECT_EQ(fineCharacterMask("report"), fineCharacterMask("REPORT"));
  EXPECT_EQ(fineCharacterMask("abc"), 0u) << "no letter twice, no digit";
  EXPECT_NE(fineCharacterMask("rr"), 0u);
  // Two and three of a letter look the same; what is noted is that it occurs more than once.
  EXPECT_EQ(fineCharacterMask("rr"), fineCharacterMask("rRr"));
  EXPECT_NE(fineCharacterMask("2"), fineCharacterMask("3"));
  EXPECT_EQ(fineCharacterMask("4"), fineCharacterMask("6")) << "4 to 6 share a group";
  uint32_t name = fineCharacterMask("Report_2023-Draft.pdf");
  // "dr" has no letter twice and no digit, so its mask is 0 and passes for any name. "rr" needs
  // the repeated r, which the name has in "Report" with case ignored.
  for (std::string word : {"report", "2023", "rr", "dr", "023"}) {
    EXPECT_EQ(name & fineCharacterMask(word), fineCharacterMask(word)) << word;
  }
  EXPECT_NE(name & fineCharacterMask("zz"), fineCharacterMask("zz"));
}

// The fine masks follow the names as entries come, are renamed and go.
TEST(NameIndexTest, KeepsEachEntrysFineMaskWithItsName) {
  NameIndex index("/r");
  EntryId entry = index.addChild(index.root(), "notes 2019", false);
  EXPECT_EQ(index.fineMask(entry), fineCharacterMask("notes 2019"));
  // Same parent, new name: renaming in place has to replace the mask and not add to it.
  index.move(entry, index.root(), "Report 77");
  EXPECT_EQ(index.fineMask(entry), fineCharacterMask("Report 77"));
  // The whole array is indexed by entry id, and must agree with the single lookup.
  EXPECT_EQ(index.fineMasks()[entry], index.fineMask(entry));
  index.remove(entry);
  EXPECT_EQ(index.fineMask(entry), 0u) << "a free slot has no fine mask";
  EXPECT_EQ(index.fineMask(index.addChild(index.root(), "zz", false)), fineCharacterMask("zz"));
}

// Entries added to random folders (several folders' children mixed in one run), renamed in
// place, moved to other folders and removed, in rounds, then everything cleared and one entry
// added: `check` is called after each step with what was done.
void churn(NameIndex& index, const std::function<void(const char*)>& check) {
  // The seed is fixed and the numbers are used directly, so each run makes the same sequence and a
  // failure can be repeated.
  std::mt19937 random(5);
  static const char* const kNames[] = {"quill",      "report", "zz",
                                       "Notes 2023", "x.pdf",  "caf\xc3\xa9"};
  std::vector<EntryId> folders{index.root()};
  // Climbs from `id` towards the root and tells whether it meets `folder`; an entry counts as
  // within itself.
  auto within = [&](EntryId id, EntryId folder) {
    for (EntryId up = id; up != NameIndex::root(); up = index.parent(up)) {
      if (up == folder) return true;
    }
    return false;
  };
  for (int round = 0; round < 3; ++round) {
    for (int i = 0; i < 300; ++i) {
      std::string name = kNames[random() % std::size(kNames)] + std::to_string(i);
      // Mostly a few children of one folder side by side, as a walk adds them.
      EntryId folder = folders[random() % folders.size()];
      // From 1 to 12 children in a row, so runs of slots get both long and short stretches of one
      // folder.
      for (unsigned n = 1 + random() % 12; n > 0; --n) {
        EntryId id = index.addChild(folder, name + "-" + std::to_string(n), random() % 4 == 0);
        if (index.isDir(id)) folders.push_back(id);
      }
    }
    check("adding");
    for (int i = 0; i < 60; ++i) {
      // Gives 1 up to the last slot, so the root in slot 0 is not picked.
      EntryId id = static_cast<EntryId>(1 + random() % (index.slotCount() - 1));
      if (!index.isLive(id)) continue;
      // Renamed in place: the run loses the old name's characters.
      index.move(id, index.parent(id), "zz" + std::to_string(i));
      EntryId moved = static_cast<EntryId>(1 + random() % (index.slotCount() - 1));
      EntryId to = folders[random() % folders.size()];
      // A folder must not be moved into itself or anything below it: its parent links would form a
      // ring and never reach the root.
      if (index.isLive(moved) && !within(to, moved)) {
        index.move(moved, to, "moved" + std::to_string(round) + "-" + std::to_string(i));
      }
      EntryId gone = static_cast<EntryId>(1 + random() % (index.slotCount() - 1));
      // May hit a free slot, which removes nothing, so no check is needed first.
      index.remove(gone);
      // One removal can take many folders with it. They leave the list before the next pick, and
      // before a freed slot can be given to another entry.
      std::erase_if(folders, [&](EntryId folder) { return !index.isLive(folder); });
    }
    check("renaming, moving and removing");
  }
  index.clear();
  check("clearing");
  index.addChild(index.root(), "quill", false);
  check("adding after clearing");
}

// Each run of slots' joined masks are those of its slots, whatever came, was renamed, moved or
// went before: a search skips a run by them, and a run that lacked a live name's character
// would lose that name.
TEST(NameIndexTest, JoinsTheMasksOfEachRunOfSlots) {
  NameIndex index("/r");
  churn(index, [&](const char* after) {
    // Rounds up: a single slot beyond a full run needs a run of its own.
    ASSERT_EQ(index.maskRunCount(),
              (index.slotCount() + NameIndex::kMaskRun - 1) / NameIndex::kMaskRun);
    for (size_t run = 0; run < index.maskRunCount(); ++run) {
      uint32_t joined = 0;
      for (size_t slot = run * NameIndex::kMaskRun;
           slot < std::min(index.slotCount(), (run + 1) * NameIndex::kMaskRun); ++slot) {
        // Free slots have mask 0 and add nothing, so they need no test here.
        joined |= index.mask(static_cast<EntryId>(slot));
      }
      // Exact equality is asked for both ways. A missing bit would lose names, and a bit left over
      // from an old name would make a search look through the run for nothing.
      ASSERT_EQ(index.runMasks()[run], joined) << "run " << run << " after " << after;
    }
  });
}

// The folder a run tells for a slot is the slot's parent, whatever came, moved or went: a search
// that took another folder's marks would lose names. It tells every slot of a run whose slots
// are in at most kRunFolders stretches of one folder each (the root's own slot apart), which is
// what spares a search reading entries.
TEST(NameIndexTest, EachRunTellsTheFoldersOfItsSlots) {
  NameIndex index("/r");
  size_t told = 0;
  churn(index, [&](const char* after) {
    for (size_t first = 0; first < index.slotCount(); first += NameIndex::kMaskRun) {
      size_t last = std::min(index.slotCount(), first + NameIndex::kMaskRun);
      size_t stretches = 0;
      EntryId current = kNoEntry;
      for (size_t slot = first; slot < last; ++slot) {
        auto id = static_cast<EntryId>(slot);
        if (!index.isLive(id) || id == index.root()) continue;
        // Counts a new stretch when the parent changes between live slots; free slots do not break
        // one. With parents A, A, free, A, B, A the count goes 1, 1, 1, 2, 3.
        if (stretches == 0 || index.parent(id) != current) ++stretches;
        current = index.parent(id);
        EntryId folder = index.runFolderOf(id);
        // The count covers the run up to this slot, so early slots must be told their folder even
        // if later ones exceed the limit. The first run holds the root and falls under the weaker
        // rule.
        if (stretches <= NameIndex::kRunFolders && first > 0) {
          ASSERT_EQ(folder, index.parent(id)) << "slot " << slot << " after " << after;
          ++told;
        } else {
          // Here the run may decline to answer, but it must not name a wrong folder.
          ASSERT_TRUE(folder == kNoEntry || folder == index.parent(id))
              << "slot " << slot << " after " << after;
        }
      }
    }
  });
  // Makes sure the strict branch was really taken, and often: an index that kept splitting its
  // runs would otherwise pass almost unchecked.
  EXPECT_GT(told, 1000u) << "most slots are told their folder";
}

}  // namespace
}  // namespace name_index_test
}  // namespace vantle::app
