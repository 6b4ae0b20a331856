// Where the app's local endpoints live on this machine.
//
// The app listens on a Unix socket named after its message port. It lives in the user's runtime
// folder when XDG_RUNTIME_DIR names one, and otherwise in a private folder under /tmp that we only
// trust when it belongs to us and nobody else can enter it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vantle::platform {

// The environment variable `name` when it holds an absolute path, as the XDG convention requires;
// nothing otherwise.
std::optional<std::string> absoluteEnvironmentPath(const char* name);

// The socket path of the local port `portName`, or nothing when there is no trustworthy folder
// for it (the fallback folder missing, not ours, or open to others).
std::optional<std::string> localPortPath(std::string_view portName);

// The fallback folder for local ports when there is no runtime folder: /tmp/vantle-<uid>.
std::string fallbackRuntimeDirectory();

// Whether `folder` is a real directory (not a link), owned by this user, that nobody else may
// enter: the only kind of folder in a shared place like /tmp whose sockets we trust.
bool isPrivateFolder(const std::string& folder);

}  // namespace vantle::platform
