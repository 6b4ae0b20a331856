// Opening one of the programs' own files for reading or appending, never waiting on it.
//
// A FIFO put where a file belongs blocks open() until someone opens its other end, and a device
// may never end: either would hang a program that only meant to read a small file of its own
// (and a program blocked in open() with its signals taken through a descriptor cannot even be
// stopped). So the file is opened without blocking and must turn out to be a regular file.
#pragma once

#include <fcntl.h>

#include <string>

#include "platform/unique_fd.hpp"

namespace vantle::platform {

// open(path, flags | O_NONBLOCK | O_CLOEXEC), kept only when fstat says it is a regular file.
// On failure the descriptor is empty and errno says why: the open's or fstat's own reason, EISDIR
// for a folder, or EINVAL for anything else that is not a regular file (a FIFO, a device, a
// socket). O_NONBLOCK changes nothing for reading or writing a regular file.
UniqueFd openRegularFile(const std::string& path, int flags = O_RDONLY);

}  // namespace vantle::platform
