// A throw-away home for one test: a fresh temporary folder laid out like a
// user's home and XDG folders, so the client under test never sees the real
// user's configuration, cache or running app.
#pragma once

#include <string>
#include <vector>

namespace vantle::testing {

struct Sandbox {
  // Creates <$TMPDIR or /tmp>/vantle-test-XXXXXX with home/, runtime/ (0700),
  // config/, cache/, data/ and state/. Throws std::runtime_error on failure.
  Sandbox();
  // Removes everything below root, even folders a test made read-only.
  ~Sandbox();

  Sandbox(const Sandbox&) = delete;
  Sandbox& operator=(const Sandbox&) = delete;

  // Where the app's socket lives inside runtimeDir.
  std::string portPath() const;

  // A minimal environment: PATH from this process, HOME, the XDG folders and
  // LANG=C.UTF-8; nothing else from the real environment. Each `extra` entry
  // "NAME=value" replaces NAME or adds it; a bare "NAME" removes NAME.
  std::vector<std::string> environment(std::vector<std::string> extra = {}) const;

  std::string root;  // canonical, so it compares equal to what a child's getcwd() reports
  std::string home;
  std::string runtimeDir;
  std::string configHome;
  std::string cacheHome;
  std::string dataHome;
  std::string stateHome;
};

}  // namespace vantle::testing
