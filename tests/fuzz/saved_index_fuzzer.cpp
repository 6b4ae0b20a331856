// libFuzzer target for the saved index's reader: the input is a saved index file, read for the
// folder its second line names (so that the entries after it are reached). No input may crash,
// leak or hang the reader, and an index that reads must be written out and read back with the
// same entries, facts and labels.
//
// With VANTLE_FUZZ_WRITE_SEEDS=<folder> in the environment the program writes its seeds into that
// folder with the real writer and ends: an empty index, a small tree with facts and labels, one
// with extreme times, sizes and labels, one in the format before facts and one cut short.
// tests/fuzz/saved_index_seeds holds what it wrote.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <string>
#include <string_view>

#include "app/index/saved_index.hpp"

namespace {

using vantle::app::EntryFacts;
using vantle::app::EntryId;
using vantle::app::EntryLabels;
using vantle::app::NameIndex;

// Every entry as one line: its path, kind, facts and labels, in a set since the reader need not
// keep the order of siblings.
std::set<std::string> contents(const NameIndex& index) {
  std::set<std::string> lines;
  for (EntryId id = 1; id < index.slotCount(); ++id) {
    if (!index.isLive(id)) continue;
    EntryFacts facts = index.facts(id);
    const EntryLabels& labels = index.labels(id);
    std::string line = index.path(id);
    line.push_back('\0');
    line += std::to_string(index.isDir(id)) + " " + std::to_string(facts.known) + " " +
            std::to_string(facts.modified) + " " + std::to_string(facts.created) + " " +
            std::to_string(facts.size);
    line.push_back('\0');
    line += labels.tags;
    line.push_back('\0');
    line += labels.author;
    lines.insert(std::move(line));
  }
  return lines;
}

void writeSeed(const std::string& folder, const char* name, std::string_view bytes) {
  std::ofstream(folder + "/" + name, std::ios::binary) << bytes;
}

void writeSeeds(const std::string& folder) {
  writeSeed(folder, "empty", vantle::app::encodeSavedIndex(NameIndex("/home/me")));

  NameIndex small("/home/me");
  EntryId docs = small.addChild(NameIndex::root(), "docs", true);
  small.setFacts(docs, EntryFacts{1700000000, 1690000000, 0, true});
  EntryId report = small.addChild(docs, "report.pdf", false);
  small.setFacts(report, EntryFacts{1700000100, 1700000000, 48213, true});
  small.setLabels(report, EntryLabels{"Work,Tax", "Ana"});
  EntryId notes = small.addChild(docs, "notes.txt", false);
  small.setFacts(notes, EntryFacts{1699990000, 1699990000, 12, true});
  small.addChild(NameIndex::root(), "unseen", false);
  writeSeed(folder, "small", vantle::app::encodeSavedIndex(small));

  NameIndex extreme("/r");
  EntryId first = extreme.addChild(NameIndex::root(), "first", false);
  extreme.setFacts(first, EntryFacts{UINT32_MAX, 0, 6'000'000'000ULL, true});
  extreme.setLabels(first, EntryLabels{std::string(4096, 't'), "\xFF\xFE"});
  EntryId second = extreme.addChild(NameIndex::root(), "line\nbreak", false);
  extreme.setFacts(second, EntryFacts{0, UINT32_MAX, 0, true});
  extreme.setLabels(second, EntryLabels{"", std::string("a\0b", 3)});
  std::string extremeBytes = vantle::app::encodeSavedIndex(extreme);
  writeSeed(folder, "extreme", extremeBytes);
  writeSeed(folder, "cut-short", extremeBytes.substr(0, extremeBytes.size() / 2));

  // The format before facts: names only.
  writeSeed(folder, "names-only",
            std::string("vantle saved index 1\n/r\n\x01\x01\x01"
                        "d"
                        "\x02\x01\x00"
                        "g"
                        "\x00\x02",
                        34));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (const char* seeds = std::getenv("VANTLE_FUZZ_WRITE_SEEDS")) {
    writeSeeds(seeds);
    std::exit(0);
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  size_t formatEnd = bytes.find('\n');
  std::string_view rest = formatEnd == std::string_view::npos ? "" : bytes.substr(formatEnd + 1);
  const std::string root(rest.substr(0, rest.find('\n')));
  auto index = vantle::app::decodeSavedIndex(bytes, root);
  if (!index) return 0;
  auto again = vantle::app::decodeSavedIndex(vantle::app::encodeSavedIndex(*index), root);
  if (!again || contents(*again) != contents(*index)) {
    std::fprintf(stderr,
                 "saved_index_fuzzer: broken promise: an index written out reads back the same\n");
    __builtin_trap();
  }
  return 0;
}
