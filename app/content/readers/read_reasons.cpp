// The texts of the reasons that need a figure, and the outcomes made of a reason alone.
#include "app/content/readers/read_reasons.hpp"

namespace vantle::app::content::reasons {

std::string overSize(uint64_t maxFileBytes) {
  return "over " + std::to_string(maxFileBytes / 1'000'000) + " MB";
}

std::string unpacksTooMuch(uint64_t maxUnpackedBytes) {
  return "unpacks to over " + std::to_string(maxUnpackedBytes >> 20) + " MB";
}

ReadOutcome skipped(std::string_view reason) {
  ReadOutcome outcome;
  outcome.status = ReadStatus::skipped;
  outcome.reason = reason;
  return outcome;
}

ReadOutcome failed(std::string_view reason) {
  ReadOutcome outcome;
  outcome.status = ReadStatus::failed;
  outcome.reason = reason;
  return outcome;
}

}  // namespace vantle::app::content::reasons
