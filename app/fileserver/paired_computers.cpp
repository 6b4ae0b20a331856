// The paired computers' file.
#include "app/fileserver/paired_computers.hpp"

#include <nlohmann/json.hpp>

#include "app/fileserver/secrets.hpp"
#include "link/ascii_case.hpp"
#include "platform/atomic_file.hpp"
#include "platform/text_file.hpp"

namespace vantle::app::fileserver {

// Loads the pairings into memory once, at construction, and answers from there afterwards,
// rewriting the whole file after a change. A pairing hands out its secret once and stores the
// digest, so a later lookup hashes what the caller presents and searches by that digest. The list
// is touched under the lock once construction is over.
PairedComputers::PairedComputers(std::string file) : file_(std::move(file)) {
  auto text = platform::readOwnFile(file_);
  if (!text) return;
  // With exceptions turned off, malformed text gives a discarded value, which the is_object test
  // then refuses.
  auto stored = nlohmann::json::parse(*text, nullptr, false);
  if (!stored.is_object() || !stored.contains("computers") || !stored["computers"].is_array()) {
    return;
  }
  for (const auto& entry : stored["computers"]) {
    if (!entry.is_object()) continue;
    auto name = entry.find("name");
    auto digest = entry.find("secretSha256");
    // A malformed entry is skipped alone and the others still load; 64 is the length of a SHA-256
    // digest in hex.
    if (name == entry.end() || digest == entry.end() || !name->is_string() ||
        !digest->is_string() || digest->get<std::string>().size() != 64) {
      continue;
    }
    computers_.push_back({name->get<std::string>(), digest->get<std::string>()});
  }
}

std::optional<std::string> PairedComputers::whoHolds(const std::string& secret) const {
  const std::string digest = secretDigest(secret);
  std::lock_guard hold(lock_);
  std::optional<std::string> holder;
  // Every kept digest is compared, so the time says nothing about which one matched.
  for (const Paired& computer : computers_) {
    // The comparison comes before the test of holder, since && would otherwise skip it once a
    // match is found.
    if (sameText(computer.digest, digest) && !holder) holder = computer.name;
  }
  return holder;
}

std::optional<std::string> PairedComputers::pair(const std::string& name) {
  std::string secret = randomSecret();
  std::lock_guard hold(lock_);
  // Kept so that a failed write can also bring back an entry of the same name that is erased
  // below.
  std::vector<Paired> before = computers_;
  std::erase_if(computers_, [&](const Paired& computer) {
    return link::sameIgnoringAsciiCase(computer.name, name);
  });
  computers_.push_back({name, secretDigest(secret)});
  if (!save()) {
    computers_ = std::move(before);
    return std::nullopt;
  }
  return secret;
}

bool PairedComputers::forget(const std::string& name) {
  std::lock_guard hold(lock_);
  size_t removed = std::erase_if(computers_, [&](const Paired& computer) {
    return link::sameIgnoringAsciiCase(computer.name, name);
  });
  if (removed > 0) save();
  return removed > 0;
}

std::vector<std::string> PairedComputers::names() const {
  std::lock_guard hold(lock_);
  std::vector<std::string> names;
  for (const Paired& computer : computers_) names.push_back(computer.name);
  return names;
}

// Callers already hold lock_; taking it here again would deadlock, as std::mutex is not recursive.
bool PairedComputers::save() const {
  nlohmann::json list = nlohmann::json::array();
  for (const Paired& computer : computers_) {
    list.push_back({{"name", computer.name}, {"secretSha256", computer.digest}});
  }
  std::string text = nlohmann::json({{"computers", list}}).dump(2) + "\n";
  return platform::writeFileAtomically(file_, text, 0600) == 0;
}

}  // namespace vantle::app::fileserver
