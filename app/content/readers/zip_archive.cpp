// libzip reads the archive from a memory source. A member's declared size is checked against
// what is left of the budget before anything is unpacked, and so is its ratio (a member that
// unpacks past a thousand times its packed size is a bomb, not a document); then the bytes
// really unpacked are counted as they come, since the declared size may lie.
#include "app/content/readers/zip_archive.hpp"

#include <zip.h>

#include <algorithm>

namespace vantle::app::content {
namespace {

constexpr uint64_t kMaxRatio = 1000;
// Small members may compress far better than that (a page of spaces); they cost nothing.
constexpr uint64_t kRatioFreeBytes = 1 << 20;

}  // namespace

ZipArchive::ZipArchive(std::string_view bytes, const ReadLimits& limits)
    : limits_(limits), budget_(limits.maxUnpackedBytes) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
  if (source == nullptr) {
    zip_error_fini(&error);
    return;
  }
  archive_ = zip_open_from_source(source, ZIP_RDONLY, &error);
  zip_error_fini(&error);
  if (archive_ == nullptr) {
    zip_source_free(source);
    return;
  }
  const zip_int64_t count = zip_get_num_entries(archive_, 0);
  if (count < 0) return;
  if (static_cast<uint64_t>(count) > limits.maxMembers) {
    state_ = State::tooManyMembers;
    return;
  }
  names_.reserve(static_cast<size_t>(count));
  for (zip_int64_t index = 0; index < count; ++index) {
    const char* name = zip_get_name(archive_, static_cast<zip_uint64_t>(index), ZIP_FL_ENC_RAW);
    names_.emplace_back(name == nullptr ? "" : name);
  }
  state_ = State::open;
}

ZipArchive::~ZipArchive() {
  if (archive_ != nullptr) zip_discard(archive_);
}

bool ZipArchive::has(std::string_view name) const {
  return std::find(names_.begin(), names_.end(), name) != names_.end();
}

std::optional<std::string> ZipArchive::read(std::string_view name, uint64_t largest) {
  if (state_ != State::open || overBudget_) return std::nullopt;
  const auto found = std::find(names_.begin(), names_.end(), name);
  if (found == names_.end()) return std::nullopt;
  const auto index = static_cast<zip_uint64_t>(found - names_.begin());
  zip_stat_t facts;
  zip_stat_init(&facts);
  if (zip_stat_index(archive_, index, ZIP_FL_ENC_RAW, &facts) != 0 ||
      (facts.valid & ZIP_STAT_SIZE) == 0) {
    damagedMember_ = true;
    return std::nullopt;
  }
  // What this member may unpack to: what is left of the budget, or less.
  const uint64_t room = std::min(budget_, largest);
  const bool ratioKnown = (facts.valid & ZIP_STAT_COMP_SIZE) != 0;
  if (facts.size > room ||
      (ratioKnown && facts.size > kRatioFreeBytes && facts.size / kMaxRatio > facts.comp_size)) {
    overBudget_ = true;
    return std::nullopt;
  }
  zip_file_t* file = zip_fopen_index(archive_, index, 0);
  if (file == nullptr) {
    damagedMember_ = true;
    return std::nullopt;
  }
  std::string bytes;
  bytes.resize(static_cast<size_t>(facts.size));
  uint64_t done = 0;
  bool ok = true;
  for (;;) {
    if (done == bytes.size()) {
      // More than it declared: read on only within the room it has.
      if (done >= room) {
        char probe;
        if (zip_fread(file, &probe, 1) > 0) overBudget_ = true;
        break;
      }
      bytes.resize(static_cast<size_t>(std::min<uint64_t>(room, done * 2 + 4096)));
    }
    const zip_int64_t got = zip_fread(file, bytes.data() + done, bytes.size() - done);
    if (got < 0) {
      ok = false;
      break;
    }
    if (got == 0) break;
    done += static_cast<uint64_t>(got);
  }
  zip_fclose(file);
  if (overBudget_) return std::nullopt;
  if (!ok) {
    damagedMember_ = true;
    return std::nullopt;
  }
  bytes.resize(static_cast<size_t>(done));
  budget_ -= done;
  return bytes;
}

}  // namespace vantle::app::content
