// The computers paired with this one's file server, kept in paired.json in its folder (0600):
// {"computers": [{"name": NAME, "secretSha256": HEX}, ...]}. Only the SHA-256 of each computer's
// secret is kept, so the file tells nobody how to speak for a computer. Safe to use from several
// threads; every change is written at once.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace vantle::app::fileserver {

class PairedComputers {
 public:
  // Reads the file; a missing or unreadable one is no computer paired.
  explicit PairedComputers(std::string file);

  // The name of the computer whose secret this is, or nothing. The digest of the secret is
  // compared with each kept one in constant time.
  std::optional<std::string> whoHolds(const std::string& secret) const;

  // Pairs `name` with a new secret, which is returned (and not kept); a computer of the same
  // name (ASCII case ignored) is replaced. Nothing when the file could not be written.
  std::optional<std::string> pair(const std::string& name);

  // Forgets the computer; false when it was not paired.
  bool forget(const std::string& name);

  std::vector<std::string> names() const;

 private:
  struct Paired {
    std::string name;
    std::string digest;
  };
  bool save() const;

  std::string file_;
  mutable std::mutex lock_;
  std::vector<Paired> computers_;
};

}  // namespace vantle::app::fileserver
