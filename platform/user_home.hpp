// A user's home folder from the password database.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

namespace vantle::platform {

// The home folder of the user `name`, or of this process's effective user when `name` is empty;
// nothing when the database has no such user.
std::optional<std::string> userHome(const std::string& name);

// The home folder (the sixth field) of the entry for `name`, or for `uid` when `name` is empty,
// among lines in the password file's format ("name:password:uid:gid:gecos:home:shell").
std::optional<std::string> homeInPasswordLines(std::string_view lines, const std::string& name,
                                               uid_t uid);

}  // namespace vantle::platform
