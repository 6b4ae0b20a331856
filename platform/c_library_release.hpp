// Which release of the C library a file holds, read from the banner every glibc library carries
// ("GNU C Library (...) stable release version 2.36."), without loading it.
#pragma once

#include <optional>
#include <string>

namespace vantle::platform {

// Whether this program carries its own C library (it was linked statically, without a program
// interpreter). Anything it loads brings the system's C library beside its own.
bool carriesItsOwnCLibrary();

// The release ("2.36") that the library at `path` names in its banner; nothing when the file
// cannot be read or names none.
std::optional<std::string> cLibraryRelease(const std::string& path);

// Where the C library that this system's programs load is, as the build found it.
const char* systemCLibraryPath();

// Its release: cLibraryRelease(systemCLibraryPath()).
std::optional<std::string> systemCLibraryRelease();

}  // namespace vantle::platform
