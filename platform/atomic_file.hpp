// Writing a file so that readers see either the old content or the new, never a mix: the new
// content goes to a temporary file beside it, is flushed to disk, and is renamed over the old.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace vantle::platform {

// Creates missing parent folders (mode 0700). Returns 0, or the errno of the step that failed;
// the old file is then untouched and no temporary file is left behind.
int writeFileAtomically(const std::string& path, std::string_view content, unsigned mode = 0600);
// The same for content too large to hold at once: `write` writes it to the descriptor it is
// given and returns false, errno set, when a write failed.
int writeFileAtomically(const std::string& path, const std::function<bool(int fd)>& write,
                        unsigned mode = 0600);

// Removes from `folder` what writes into it that were cut short (a kill, a power cut) left: the
// regular files named as the temporary of a write of "<target>" is named, "<target>." and six
// letters or digits, whose target `isTarget` accepts. Links, folders and every other name stay;
// nothing below `folder` is followed. Returns the number of files removed. Only for a folder no
// write can be under way in: call it holding what keeps other writers out.
size_t removeUnfinishedWrites(const std::string& folder,
                              const std::function<bool(std::string_view target)>& isTarget);

// Creates `folder` and its missing parents with `mode`. Returns 0 or the errno.
int makeFolders(const std::string& folder, unsigned mode = 0700);

}  // namespace vantle::platform
