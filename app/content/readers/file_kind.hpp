// Which reader a file goes to, told from its first bytes and its name: magic numbers first (a
// file's content does not lie about its kind the way a name can), then the extension for the
// kinds without a reliable magic (audio, images and media by name alone), then whether the first
// bytes look like text.
#pragma once

#include <cstdint>
#include <string_view>

namespace vantle::app::content {

enum class FileKind : uint8_t {
  text,
  html,
  pdf,
  zip,  // an office document or EPUB, or else an archive
  binaryPlist,
  audio,
  image,
  encryptedOffice,  // an Office Open XML name on an encrypted container: failed
  media,            // skipped
  archive,          // skipped
  binary,           // skipped
};

// What looks at a file's first bytes: this many, or the whole file when it is shorter.
inline constexpr size_t kHeadBytes = 8192;

FileKind fileKind(std::string_view head, std::string_view name);

// Whether a file whose first bytes are `head` is text: no NUL in them, or a UTF-16 or UTF-32
// byte order mark.
bool looksLikeText(std::string_view head);

// The lower-case extension of `name` without its dot, or "" when it has none.
std::string_view extensionOf(std::string_view name, char (&buffer)[16]);

}  // namespace vantle::app::content
