// The text that names this operating system installation: its pretty name from /etc/os-release
// and the running kernel, such as "Debian GNU/Linux 12 (bookworm) (kernel 6.1.0-18-amd64)". Saved
// state written under one system is not trusted under another, so an upgrade shows up as a
// different text. Computed once per process.
#pragma once

#include <string>

namespace vantle::platform {

const std::string& currentSystem();

// The same text from the given os-release content and kernel release; for tests.
std::string systemText(const std::string& osRelease, const std::string& kernelRelease);

}  // namespace vantle::platform
