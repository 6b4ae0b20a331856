// Reading a whole file: as UTF-8 text, for the commands that take their input from a file, or as
// bytes; and the programs' own files, which must be regular files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "platform/utf8.hpp"

namespace vantle::platform {

// The failure of reading a text file, described as the system describes it.
struct TextFileError {
  std::string description;
};

// The file's whole content, or why it could not be had: the system's reason for a failed open or
// read (a missing file, a folder, no permission), a content that is not valid UTF-8, or one of
// more than `maxBytes` bytes (read no further: /dev/zero never ends).
std::variant<std::string, TextFileError> readTextFile(const std::string& path,
                                                      size_t maxBytes = SIZE_MAX);

// The file's bytes as they are, or the system's reason they could not be read.
std::variant<std::string, TextFileError> readFileBytes(const std::string& path,
                                                       size_t maxBytes = SIZE_MAX);
// The same, with nothing for a file that cannot be read.
std::optional<std::string> readFileBytesIfAny(const std::string& path);

// One of the programs' own files, as bytes: opened without blocking and read only when it is a
// regular file (openRegularFile), so that a FIFO or a device in its place reads as a file that
// cannot be read, which is nothing.
std::optional<std::string> readOwnFile(const std::string& path);
// The same as UTF-8 text, with the reason when it cannot be read: "Invalid argument" for a FIFO
// or a device, "Is a directory" for a folder.
std::variant<std::string, TextFileError> readOwnTextFile(const std::string& path);

}  // namespace vantle::platform
