// Path arguments made absolute, the way the user's shell and file manager understand them.
#pragma once

#include <string>
#include <string_view>

namespace vantle::platform {

// The user's home folder: $HOME when it is an absolute path, else the password database's entry.
std::string homeFolder();

// A leading "~" alone or before "/" becomes the home folder; "~name" becomes that user's home
// folder. Anything else, and "~name" for an unknown user, comes back unchanged.
std::string expandTilde(std::string_view path);

// Removes empty and "." components, resolves ".." against the component before it (at the root
// it stays at the root), and drops a trailing "/". The file system is not consulted.
std::string standardizePath(std::string_view path);

// A path argument made absolute: tilde expanded, a relative path joined to the current directory,
// then standardized. The path need not exist.
std::string absolutePath(std::string_view argument);

// Whether `path` is `folder` or lies below it, by whole names: /ab is not in /a. A "/" at the
// end of `folder` makes no difference.
bool isWithin(std::string_view path, std::string_view folder);

// The last name of a path: what follows its last "/", or all of it when it has none.
std::string_view lastName(std::string_view path);

}  // namespace vantle::platform
