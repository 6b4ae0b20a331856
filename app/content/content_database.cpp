/*
 * Turns the outcome of reading a file into a Xapian document, and finds, counts and removes such
 * documents again by the terms they were given. pathTerm is the key throughout: contentDocument
 * puts it on the document, and findStoredFile and removeContent rebuild it from the path, so a
 * change to how terms are made leaves existing documents out of reach. Values and data are written
 * by contentDocument and read back by storedFile and documentPath, which must keep to the same
 * encoding. Nothing here commits; that is left to the caller.
 */
#include "app/content/content_database.hpp"

#include <sodium.h>

#include "app/content/content_words.hpp"

namespace vantle::app::content {
namespace {

// Xapian refuses terms longer than 245 bytes.
constexpr size_t kLongestTerm = 240;
// Positions left between the text, the title and the keywords, so that a phrase never runs
// from one into the next.
constexpr uint32_t kPartGap = 10;

std::string hashed(std::string_view text) {
  unsigned char hash[16];
  crypto_generichash(hash, sizeof hash, reinterpret_cast<const unsigned char*>(text.data()),
                     text.size(), nullptr, 0);
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (unsigned char byte : hash) {
    hex.push_back(kDigits[byte >> 4]);
    hex.push_back(kDigits[byte & 15]);
  }
  return hex;
}

std::string bigEndian(uint64_t value) {
  std::string bytes(8, '\0');
  // The lowest byte goes last: 258 becomes six zero bytes, then 1 and 2.
  for (int i = 7; i >= 0; --i, value >>= 8) bytes[static_cast<size_t>(i)] = static_cast<char>(value);
  return bytes;
}

uint64_t fromBigEndian(const std::string& bytes) {
  uint64_t value = 0;
  // A value the document lacks comes back from Xapian as an empty string, and so reads as 0.
  if (bytes.size() != 8) return 0;
  for (char byte : bytes) value = (value << 8) | static_cast<unsigned char>(byte);
  return value;
}

char stateLetter(ReadStatus status) {
  switch (status) {
    case ReadStatus::read: return 'r';
    case ReadStatus::skipped: return 's';
    case ReadStatus::failed: return 'f';
  }
  return 'f';
}

std::string_view stateTerm(ReadStatus status) {
  switch (status) {
    case ReadStatus::read: return kReadStateTerm;
    case ReadStatus::skipped: return kSkippedStateTerm;
    case ReadStatus::failed: return kFailedStateTerm;
  }
  return kFailedStateTerm;
}

// The start of `text` that fits in `bytes`, never cutting a character in two.
std::string_view cutToFit(std::string_view text, size_t bytes) {
  if (text.size() <= bytes) return text;
  // Steps back while the first byte left out is a UTF-8 continuation byte (top bits 10): "aé" is 3
  // bytes, and cut to 2 it becomes "a".
  size_t end = bytes;
  while (end > 0 && (static_cast<unsigned char>(text[end]) >> 6) == 2) --end;
  return text.substr(0, end);
}

}  // namespace

std::string pathTerm(std::string_view path) {
  // Up to 239 bytes the path is its own term; a longer one becomes "Q#" and 32 hex digits.
  // Absolute paths start with a slash, so none of them can equal a hashed term.
  if (path.size() + kPathPrefix.size() <= kLongestTerm) {
    return std::string(kPathPrefix).append(path);
  }
  return std::string(kPathPrefix).append("#").append(hashed(path));
}

std::optional<std::string> folderTerm(std::string_view folder) {
  if (folder.size() + kFolderPrefix.size() > kLongestTerm) return std::nullopt;
  return std::string(kFolderPrefix).append(folder);
}

Xapian::Document contentDocument(std::string_view path, int64_t modified, uint64_t size,
                                 const ReadOutcome& outcome) {
  Xapian::Document document;
  document.add_boolean_term(pathTerm(path));
  size_t slash = path.rfind('/');
  if (slash != std::string_view::npos) {
    // A file at the root has the folder "/", not an empty one: "/a.txt" gives "/", "/home/a.txt"
    // gives "/home".
    if (auto folder = folderTerm(path.substr(0, slash == 0 ? 1 : slash))) {
      document.add_boolean_term(*folder);
    }
  }
  document.add_boolean_term(std::string(stateTerm(outcome.status)));
  // A time before 1970 wraps to a large unsigned number here and is turned back by the cast in
  // storedFile.
  document.add_value(kModifiedValue, bigEndian(static_cast<uint64_t>(modified)));
  document.add_value(kSizeValue, bigEndian(size));
  document.add_value(kStateValue, std::string(1, stateLetter(outcome.status)));
  std::string data(path);
  data.push_back('\0');
  data.append(outcome.reason);
  document.set_data(data);
  // A skipped or failed file keeps its path, state and reason but gets no words, so a search for
  // text does not find it.
  if (outcome.status != ReadStatus::read) return document;

  const DocumentText& text = outcome.document;
  auto add = [&](std::string_view word, uint32_t position, bool) {
    document.add_posting(std::string(word), position);
  };
  uint32_t position = forEachWord(text.text, 1, add);
  position = forEachWord(text.title, position + kPartGap, add);
  for (const std::string& keyword : text.keywords) {
    position = forEachWord(keyword, position + kPartGap, add);
  }
  for (const std::string& author : text.authors) {
    std::string folded = foldedText(author);
    if (folded.empty()) continue;
    document.add_boolean_term(std::string(kAuthorPrefix).append(
        cutToFit(folded, kLongestTerm - kAuthorPrefix.size())));
  }
  return document;
}

std::string documentPath(const Xapian::Document& document) {
  std::string data = document.get_data();
  return data.substr(0, data.find('\0'));
}

std::optional<StoredFile> storedFile(const Xapian::Document& document) {
  StoredFile file;
  const std::string state = document.get_value(kStateValue);
  if (state == "r") {
    file.status = ReadStatus::read;
  } else if (state == "s") {
    file.status = ReadStatus::skipped;
  } else if (state == "f") {
    file.status = ReadStatus::failed;
  } else {
    return std::nullopt;
  }
  file.modified = static_cast<int64_t>(fromBigEndian(document.get_value(kModifiedValue)));
  file.size = fromBigEndian(document.get_value(kSizeValue));
  std::string data = document.get_data();
  size_t end = data.find('\0');
  if (end != std::string::npos) file.reason = data.substr(end + 1);
  return file;
}

void removeContent(Xapian::WritableDatabase& database, std::string_view path) {
  database.delete_document(pathTerm(path));
  std::vector<std::string> folders;
  if (auto own = folderTerm(path)) {
    folders.push_back(*own);
    // The terms are gathered before anything is deleted, since deleting changes the term list
    // being walked. The slash in `below` keeps "/a/b" from taking "/a/bc" with it.
    std::string below = *own + "/";
    for (auto term = database.allterms_begin(below); term != database.allterms_end(below); ++term) {
      folders.push_back(*term);
    }
  }
  for (const std::string& folder : folders) database.delete_document(folder);
}

ContentCounts contentCounts(const Xapian::Database& database) {
  // contentDocument gives a document exactly one state term, so these frequencies are file counts,
  // had without walking the documents.
  return {database.get_termfreq(std::string(kReadStateTerm)),
          database.get_termfreq(std::string(kSkippedStateTerm)),
          database.get_termfreq(std::string(kFailedStateTerm))};
}

std::optional<StoredFile> findStoredFile(const Xapian::Database& database, std::string_view path) {
  std::string term = pathTerm(path);
  auto posting = database.postlist_begin(term);
  if (posting == database.postlist_end(term)) return std::nullopt;
  return storedFile(database.get_document(*posting));
}

}  // namespace vantle::app::content
