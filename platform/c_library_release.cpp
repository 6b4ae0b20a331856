// Which release of the C library a file holds.
#include "platform/c_library_release.hpp"

#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sys/auxv.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "platform/unique_fd.hpp"

namespace vantle::platform {
namespace {

constexpr std::string_view kMarker = " release version ";

bool isReleaseCharacter(char c) { return (c >= '0' && c <= '9') || c == '.'; }

// The release after the marker at `at`.
std::optional<std::string> releaseAt(std::string_view text, size_t at) {
  size_t start = at + kMarker.size(), end = start;
  while (end < text.size() && isReleaseCharacter(text[end])) ++end;
  std::string_view release = text.substr(start, end - start);
  while (!release.empty() && release.back() == '.') release.remove_suffix(1);
  if (release.find('.') == std::string_view::npos || release.front() == '.') return std::nullopt;
  return std::string(release);
}

constexpr unsigned char kNativeClass = __ELF_NATIVE_CLASS == 64 ? ELFCLASS64 : ELFCLASS32;

// Where in the file to look.
struct Span {
  uint64_t offset = 0;
  uint64_t size = UINT64_MAX;
};

// Reads `size` bytes at `offset`, or nothing.
std::optional<std::string> bytesAt(int fd, uint64_t offset, uint64_t size) {
  if (size > (1u << 20)) return std::nullopt;
  std::string bytes(size, '\0');
  if (::pread(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset)) !=
      static_cast<ssize_t>(bytes.size())) {
    return std::nullopt;
  }
  return bytes;
}

// The banner is a constant string: in an ELF library of this machine's kind, the section of
// constant data (.rodata, a tenth of the C library); in anything else, the whole file.
Span constantDataOf(int fd) {
  ElfW(Ehdr) header;
  if (::pread(fd, &header, sizeof header, 0) != static_cast<ssize_t>(sizeof header) ||
      std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
      header.e_ident[EI_CLASS] != kNativeClass || header.e_shentsize != sizeof(ElfW(Shdr)) ||
      header.e_shstrndx >= header.e_shnum) {
    return {};
  }
  std::optional<std::string> table =
      bytesAt(fd, header.e_shoff, uint64_t{header.e_shnum} * sizeof(ElfW(Shdr)));
  if (!table) return {};
  auto section = [&](size_t index) {
    ElfW(Shdr) entry;
    std::memcpy(&entry, table->data() + index * sizeof entry, sizeof entry);
    return entry;
  };
  ElfW(Shdr) nameSection = section(header.e_shstrndx);
  std::optional<std::string> names = bytesAt(fd, nameSection.sh_offset, nameSection.sh_size);
  if (!names) return {};
  for (size_t index = 0; index < header.e_shnum; ++index) {
    ElfW(Shdr) entry = section(index);
    if (entry.sh_type == SHT_PROGBITS && entry.sh_name < names->size() &&
        std::strcmp(names->c_str() + entry.sh_name, ".rodata") == 0) {
      return {entry.sh_offset, entry.sh_size};
    }
  }
  return {};
}

}  // namespace

bool carriesItsOwnCLibrary() { return ::getauxval(AT_BASE) == 0; }

std::optional<std::string> cLibraryRelease(const std::string& path) {
  UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat status;
  if (!file || ::fstat(file.get(), &status) != 0 || status.st_size <= 0) return std::nullopt;
  uint64_t fileSize = static_cast<uint64_t>(status.st_size);
  Span span = constantDataOf(file.get());
  if (span.offset >= fileSize) span = {};
  span.size = std::min(span.size, fileSize - span.offset);
  if (span.size == 0) return std::nullopt;

  // Mapped rather than read: the pages come straight from the page cache, a few at a fault,
  // with nothing copied into fresh memory of ours.
  uint64_t pageSize = static_cast<uint64_t>(::sysconf(_SC_PAGESIZE));
  uint64_t start = span.offset - span.offset % pageSize;
  size_t length = static_cast<size_t>(span.offset - start + span.size);
  void* mapped =
      ::mmap(nullptr, length, PROT_READ, MAP_PRIVATE, file.get(), static_cast<off_t>(start));
  if (mapped == MAP_FAILED) return std::nullopt;
  std::string_view text(static_cast<const char*>(mapped) + (span.offset - start),
                        static_cast<size_t>(span.size));
  std::optional<std::string> release;
  for (size_t at = text.find(kMarker); at != std::string_view::npos && !release;
       at = text.find(kMarker, at + 1)) {
    release = releaseAt(text, at);
  }
  ::munmap(mapped, length);
  return release;
}

// CMake names the library it found. A build that names none (the fuzz targets' own) is never a
// static program that needs it; there the release reads as unknown.
#ifndef VANTLE_SYSTEM_C_LIBRARY
#define VANTLE_SYSTEM_C_LIBRARY ""
#endif

const char* systemCLibraryPath() { return VANTLE_SYSTEM_C_LIBRARY; }

std::optional<std::string> systemCLibraryRelease() { return cLibraryRelease(systemCLibraryPath()); }

}  // namespace vantle::platform
