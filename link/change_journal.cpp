// The change journal's file: its bytes, and reading and writing it.
#include "link/change_journal.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "platform/atomic_file.hpp"
#include "platform/regular_file.hpp"
#include "platform/unique_fd.hpp"
#include "platform/write_all.hpp"

namespace vantle::link {
namespace {

using Json = nlohmann::json;
using platform::UniqueFd;

constexpr size_t kHeaderChunk = 4096;
constexpr std::string_view kJournalName = "change-journal";

// The flags of a record: plain decimal, a "+" allowed in front; anything else, or a value past
// 32 bits, is 0.
uint32_t parseFlags(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  uint32_t flags = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), flags);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return 0;
  return flags;
}

// Reads the rest of the file behind `fd`; false on a read error.
bool readAll(int fd, std::string& into) {
  std::array<char, 65536> chunk;
  while (true) {
    ssize_t got = ::read(fd, chunk.data(), chunk.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) return true;
    into.append(chunk.data(), static_cast<size_t>(got));
  }
}

}  // namespace

std::string encodeHeader(const JournalHeader& header) {
  Json line = {{"start", header.start},   {"end", header.end},
               {"system", header.system}, {"fseventsUUID", header.fseventsUUID},
               {"lost", header.lost},     {"lastRun", header.lastRun}};
  // The system text and paths the app saved may hold bytes that are not UTF-8; they are kept
  // as replacement characters rather than refusing to write the journal.
  return line.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::optional<JournalHeader> decodeHeader(std::string_view line) {
  Json value = Json::parse(line, nullptr, /*allow_exceptions=*/false);
  if (!value.is_object()) return std::nullopt;
  auto start = value.find("start"), end = value.find("end"), system = value.find("system"),
       uuid = value.find("fseventsUUID"), lost = value.find("lost"),
       lastRun = value.find("lastRun");
  if (start == value.end() || !start->is_number_unsigned() || end == value.end() ||
      !end->is_number_unsigned() || system == value.end() || !system->is_string() ||
      uuid == value.end() || !uuid->is_string() || lost == value.end() || !lost->is_boolean() ||
      lastRun == value.end() || !lastRun->is_number()) {
    return std::nullopt;
  }
  JournalHeader header;
  header.start = start->get<uint64_t>();
  header.end = end->get<uint64_t>();
  header.system = system->get<std::string>();
  header.fseventsUUID = uuid->get<std::string>();
  header.lost = lost->get<bool>();
  header.lastRun = lastRun->get<double>();
  return header;
}

namespace {

// The journal's bytes in pieces of about a mebibyte, each handed to `take` (which returns false
// to stop): a journal of millions of records is written through one small buffer, never held
// whole in memory, whose fresh pages would cost more to fault in than the records to format.
template <class Take>
bool encodeInPieces(const ChangeJournal& journal, Take take) {
  constexpr size_t kPiece = 1 << 20;
  std::string piece = encodeHeader(journal.header);
  piece.reserve(kPiece + 4096);
  piece += '\n';
  std::array<char, 16> digits;
  for (const auto& [path, flags] : journal.changes) {
    piece.append(digits.data(),
                 std::to_chars(digits.data(), digits.data() + digits.size(), flags).ptr);
    piece += '\t';
    piece += path;
    piece += '\0';
    if (piece.size() >= kPiece) {
      if (!take(std::string_view(piece))) return false;
      piece.clear();
    }
  }
  return piece.empty() || take(std::string_view(piece));
}

}  // namespace

std::string encodeJournal(const ChangeJournal& journal) {
  std::string bytes;
  encodeInPieces(journal, [&bytes](std::string_view piece) {
    bytes.append(piece);
    return true;
  });
  return bytes;
}

std::optional<ChangeJournal> decodeJournal(std::string_view bytes) {
  size_t newline = bytes.find('\n');
  if (newline == std::string_view::npos) return std::nullopt;
  std::optional<JournalHeader> header = decodeHeader(bytes.substr(0, newline));
  if (!header) return std::nullopt;
  ChangeJournal journal;
  journal.header = std::move(*header);
  size_t at = newline + 1;
  while (at < bytes.size()) {
    size_t tab = bytes.find('\t', at);
    if (tab == std::string_view::npos) break;
    size_t nul = bytes.find('\0', tab);
    if (nul == std::string_view::npos) break;
    uint32_t flags = parseFlags(bytes.substr(at, tab - at));
    journal.changes.merge(bytes.substr(tab + 1, nul - tab - 1), flags);
    at = nul + 1;
  }
  return journal;
}

std::string journalPath(const std::string& folder) {
  return folder + "/" + std::string(kJournalName);
}

std::optional<JournalHeader> readJournalHeader(const std::string& folder) {
  UniqueFd fd(platform::openRegularFile(journalPath(folder)));
  if (!fd) return std::nullopt;
  return readJournalHeader(fd.get());
}

std::optional<JournalHeader> readJournalHeader(int fd) {
  std::string bytes;
  std::array<char, kHeaderChunk> chunk;
  while (true) {
    ssize_t got = ::read(fd, chunk.data(), chunk.size());
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return std::nullopt;  // a read error, or the end before any newline
    size_t before = bytes.size();
    bytes.append(chunk.data(), static_cast<size_t>(got));
    size_t newline = bytes.find('\n', before);
    if (newline != std::string::npos)
      return decodeHeader(std::string_view(bytes).substr(0, newline));
  }
}

std::optional<ChangeJournal> readJournal(const std::string& folder) {
  UniqueFd fd(platform::openRegularFile(journalPath(folder)));
  if (!fd) return std::nullopt;
  return readJournal(fd.get());
}

std::optional<ChangeJournal> readJournal(int fd) {
  std::string bytes;
  struct stat info {};
  if (::fstat(fd, &info) == 0 && info.st_size > 0) {
    bytes.reserve(static_cast<size_t>(info.st_size));
  }
  if (!readAll(fd, bytes)) return std::nullopt;
  return decodeJournal(bytes);
}

void writeJournal(const std::string& folder, const ChangeJournal& journal) {
  std::string path = journalPath(folder);
  auto write = [&journal](int fd) {
    return encodeInPieces(journal,
                          [fd](std::string_view piece) { return platform::writeAll(fd, piece); });
  };
  if (int error = platform::writeFileAtomically(path, write); error != 0) {
    throw std::runtime_error("could not write " + path + ": " + std::strerror(error));
  }
}

void removeUnfinishedJournals(const std::string& folder) {
  platform::removeUnfinishedWrites(folder,
                                   [](std::string_view target) { return target == kJournalName; });
}

}  // namespace vantle::link
