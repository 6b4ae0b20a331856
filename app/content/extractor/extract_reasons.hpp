// Why a file was not read, as the extractor says it: the reasons that `vantle explain` shows for a
// file the content index holds no text of. The readers' own reasons come from the readers.
#pragma once

namespace vantle::app::content {

// The file itself, as the extractor found it.
inline constexpr const char* kNoSuchFile = "no such file";
inline constexpr const char* kAFolder = "a folder";
inline constexpr const char* kASymbolicLink = "a symbolic link";
inline constexpr const char* kNotARegularFile = "not a regular file";
inline constexpr const char* kNotReadable = "not readable";
inline constexpr const char* kCouldNotBeOpened = "could not be opened";
inline constexpr const char* kPathTooLong = "the path is too long";

// The reader's process.
inline constexpr const char* kTookTooLong = "took too long to read";
inline constexpr const char* kNeededTooMuchMemory = "needed too much memory";
inline constexpr const char* kReaderCrashed = "the reader crashed";
inline constexpr const char* kReaderDidNotStart = "the reader could not be started";
inline constexpr const char* kReplyTooLong = "the reader's reply was too long";
inline constexpr const char* kReplyDamaged = "the reader's reply was damaged";

}  // namespace vantle::app::content
