// Writing every byte to a descriptor, however many calls the kernel takes for it.
#pragma once

#include <string_view>

namespace vantle::platform {

// Writes all of `bytes`, going on after short writes and interrupted calls. False when a write
// fails (errno says why) or writes nothing.
bool writeAll(int fd, std::string_view bytes);

}  // namespace vantle::platform
