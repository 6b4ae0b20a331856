// A zip held in memory, read through libzip with a budget: the members' unpacked bytes in all
// are kept to the limit, whatever their headers declare, so that a zip bomb ends in a failure
// instead of filling the memory. Office documents and EPUBs are such zips.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/content/readers/document_reader.hpp"

struct zip;

namespace vantle::app::content {

class ZipArchive {
 public:
  enum class State : uint8_t { open, damaged, tooManyMembers };

  // `bytes` must outlive the archive.
  ZipArchive(std::string_view bytes, const ReadLimits& limits);
  ~ZipArchive();
  ZipArchive(const ZipArchive&) = delete;
  ZipArchive& operator=(const ZipArchive&) = delete;

  State state() const { return state_; }
  const std::vector<std::string>& names() const { return names_; }
  bool has(std::string_view name) const;

  // The member named `name` unpacked whole; nullopt when there is none, it is damaged, or it
  // would take the archive past its budget or be longer than `largest` (then overBudget() is
  // true and stays so).
  std::optional<std::string> read(std::string_view name, uint64_t largest = UINT64_MAX);
  const ReadLimits& limits() const { return limits_; }
  bool overBudget() const { return overBudget_; }
  // Whether some member could not be unpacked (a bad checksum, a method libzip lacks...).
  bool damagedMember() const { return damagedMember_; }

 private:
  zip* archive_ = nullptr;
  State state_ = State::damaged;
  std::vector<std::string> names_;
  ReadLimits limits_;
  uint64_t budget_;
  bool overBudget_ = false;
  bool damagedMember_ = false;
};

}  // namespace vantle::app::content
