// The reasons a document is skipped or failed, as `vantle explain` shows them: every reader takes
// its texts from here, so that one kind of file is always explained in the same words.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "app/content/readers/document_reader.hpp"

namespace vantle::app::content::reasons {

inline constexpr std::string_view kNotRegular = "not a regular file";
inline constexpr std::string_view kUnreadable = "could not be read";
inline constexpr std::string_view kBinary = "a binary file";
inline constexpr std::string_view kMedia = "media";
inline constexpr std::string_view kArchive = "an archive";
inline constexpr std::string_view kEncrypted = "encrypted";
inline constexpr std::string_view kDamaged = "damaged";
inline constexpr std::string_view kTooManyMembers = "too many members";
inline constexpr std::string_view kNestedTooDeeply = "nested too deeply";

// "over 256 MB" for the default limit: the size in whole megabytes (10^6 bytes), rounded down.
std::string overSize(uint64_t maxFileBytes);
// "unpacks to over 256 MB" for the default limit: in binary megabytes, as that limit is set.
std::string unpacksTooMuch(uint64_t maxUnpackedBytes);

// The outcomes that carry nothing but a reason.
ReadOutcome skipped(std::string_view reason);
ReadOutcome failed(std::string_view reason);

}  // namespace vantle::app::content::reasons
