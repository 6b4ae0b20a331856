// libFuzzer target for the change journal's reader: the input is the journal file of a folder,
// read whole by `readJournal` and up to its first newline by `readJournalHeader`. Neither may
// crash, leak or hang; the two must agree on the header; and a journal that reads must be
// written out and read back with the same header and the same changes.
//
// The file is one in memory (memfd), written over for each input and read through its
// descriptor, which spares the file system a file made, opened and truncated three times an
// input. One input in 16 (by its length) is also written as the journal of a folder and read by
// path, and both reads must agree.
//
// With VANTLE_FUZZ_WRITE_SEEDS=<folder> in the environment the program writes its seed journals
// into that folder with the real writer and ends: complete and lost journals, names that are not
// UTF-8, and a few damaged ones. tests/fuzz/change_journal_seeds holds what it wrote.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "link/change_journal.hpp"
#include "platform/event_flags.hpp"

namespace fs = std::filesystem;

namespace {

using namespace std::string_literals;
using namespace vantle::platform;
using vantle::link::ChangeJournal;
using vantle::link::JournalHeader;

std::string folder;

// Stops the fuzzer on a promise the reader broke.
[[noreturn]] void broken(const char* promise) {
  std::fprintf(stderr, "change_journal_fuzzer: broken promise: %s\n", promise);
  __builtin_trap();
}

void removeFolder() {
  std::error_code ignored;
  fs::remove_all(folder, ignored);
}

// The journal file in memory; every input is written over it.
int memoryFile = -1;
constexpr size_t kFolderEvery = 16;

void writeAllAt(int fd, const uint8_t* data, size_t size) {
  off_t at = 0;
  while (size > 0) {
    ssize_t wrote = ::pwrite(fd, data, size, at);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) std::abort();
    data += wrote;
    size -= static_cast<size_t>(wrote);
    at += wrote;
  }
}

void writeJournalBytes(const uint8_t* data, size_t size) {
  int fd = ::open(vantle::link::journalPath(folder).c_str(),
                  O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) std::abort();
  writeAllAt(fd, data, size);
  ::close(fd);
}

// The memory file holding just these bytes, read from its start.
void writeMemoryFile(const uint8_t* data, size_t size) {
  writeAllAt(memoryFile, data, size);
  if (::ftruncate(memoryFile, static_cast<off_t>(size)) != 0) std::abort();
}

void rewind() {
  if (::lseek(memoryFile, 0, SEEK_SET) != 0) std::abort();
}

std::string fileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void saveSeed(const std::string& seeds, const std::string& name, const std::string& bytes) {
  std::ofstream out(seeds + "/" + name, std::ios::binary | std::ios::trunc);
  out << bytes;
  if (!out) std::abort();
}

// The journal as the real writer leaves it on disk.
std::string written(const ChangeJournal& journal) {
  vantle::link::writeJournal(folder, journal);
  return fileBytes(vantle::link::journalPath(folder));
}

void writeSeeds(const std::string& seeds) {
  fs::create_directories(seeds);
  ChangeJournal complete;
  complete.header = {
      4100, 4242, "Linux 6.1.0 x86_64", "0E7A4C1D-8D3B-4F5A-9C2E-1B6D7F8A9E00", false, 738000000.5};
  complete.changes = {{"/home/ada/notes.txt", kEventCreated | kEventIsFile},
                      {"/home/ada/src", kEventCreated | kEventIsDir},
                      {"/home/ada/src/main.cpp", kEventModified | kEventRemoved | kEventIsFile},
                      {"/home/ada/with\ttab", kEventRenamed | kEventIsFile}};
  const std::string completeBytes = written(complete);
  saveSeed(seeds, "complete", completeBytes);

  ChangeJournal lost;
  lost.header = {1,    90000,    "Linux 6.1.0 x86_64", "0E7A4C1D-8D3B-4F5A-9C2E-1B6D7F8A9E00",
                 true, 738000100};
  lost.changes = {{"/", kEventUserDropped | kEventMustScan}};
  saveSeed(seeds, "lost", written(lost));

  ChangeJournal empty;
  empty.header = {0, 0, "", "", false, 0};
  saveSeed(seeds, "empty", written(empty));

  // Linux names are bytes: Latin-1, a lone continuation byte, a cut sequence.
  ChangeJournal notUtf8;
  notUtf8.header = {7, 9, "Linux \xff build", "", false, 1.25e9};
  notUtf8.changes = {{"/home/ada/caf\xe9.txt", kEventCreated | kEventIsFile},
                     {"/home/ada/\x80lone", kEventRemoved | kEventIsFile},
                     {"/home/ada/cut\xe2\x82", kEventInodeMetadata | kEventIsDir}};
  saveSeed(seeds, "not-utf8-names", written(notUtf8));

  // Damaged: cut in a record, in the header, flags that are not a number or past 32 bits, a
  // header with a key of the wrong type, one path named twice.
  saveSeed(seeds, "cut-record", completeBytes.substr(0, completeBytes.size() - 7));
  saveSeed(seeds, "cut-header", completeBytes.substr(0, completeBytes.find('\n') - 3));
  const std::string header = completeBytes.substr(0, completeBytes.find('\n') + 1);
  saveSeed(seeds, "odd-flags",
           header +
               "+256\t/a\0x1\t/b\0"
               "4294967296\t/c\0"
               "-1\t/d\0\t/e\0"s);
  saveSeed(seeds, "twice",
           header +
               "256\t/same\0"
               "512\t/same\0"
               "1\t\0"s);
  saveSeed(seeds, "wrong-type",
           "{\"start\":-1,\"end\":2,\"system\":\"\",\"fseventsUUID\":\"\",\"lost\":0,"
           "\"lastRun\":\"x\"}\n1\t/a\0"s);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern =
      std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/vantle-journal-fuzz-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) std::abort();
  folder = pattern;
  std::atexit(removeFolder);
  memoryFile = ::memfd_create("change-journal", MFD_CLOEXEC);
  if (memoryFile < 0) std::abort();
  if (const char* seeds = std::getenv("VANTLE_FUZZ_WRITE_SEEDS")) {
    writeSeeds(seeds);
    std::exit(0);
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  writeMemoryFile(data, size);
  rewind();
  const auto header = vantle::link::readJournalHeader(memoryFile);
  rewind();
  const auto journal = vantle::link::readJournal(memoryFile);
  if (size % kFolderEvery == 0) {
    writeJournalBytes(data, size);
    const auto headerByPath = vantle::link::readJournalHeader(folder);
    const auto journalByPath = vantle::link::readJournal(folder);
    if (headerByPath != header || journalByPath.has_value() != journal.has_value() ||
        (journal && (journalByPath->header != journal->header ||
                     journalByPath->changes != journal->changes))) {
      broken("the journal reads alike by path and by descriptor");
    }
  }
  // Both read the same first line.
  if (header.has_value() != journal.has_value()) broken("the header reads when the journal does");
  if (!journal) return 0;
  if (*header != journal->header) broken("the header alone is the journal's header");

  const auto again = vantle::link::decodeJournal(vantle::link::encodeJournal(*journal));
  if (!again || again->header != journal->header || again->changes != journal->changes) {
    broken("a journal written out reads back the same");
  }
  return 0;
}
