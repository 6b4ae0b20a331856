// Other computers whose indexes the app searches: the list kept in the preferences, what `add`
// accepts, and finding computers on the local network that offer Vantle's search.
//
// The list lives under "otherMacs" in the preferences, one object per computer in the order they
// were added: {"name", "address", "port" (when a pairing link gave one), "enabled",
// "everySearch"}. A computer is named by its host name, which is also its address; names are
// compared without regard to ASCII case, as host names are.
//
// `add` takes a plain host name ("studio", "studio.local", "192.168.1.20") or a pairing link:
//   vantle://pair?host=HOST[&port=PORT]...   (other parameters are ignored)
//   http://HOST[:PORT]/.../pair/...           (https too: a web link whose path holds /pair/)
// Nothing else is taken, so that whatever is stored is a name the network can resolve and nothing
// that could be read as an option, a path or a command.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vantle::app {

struct OtherComputer {
  std::string name;
  std::string address;
  std::optional<int> port;
  bool enabled = true;
  bool everySearch = false;
  // The SHA-256 fingerprint of its file server's certificate, pinned when it was paired.
  std::optional<std::string> fingerprint;
};

// Letters, digits and "-" in dot-separated labels of 1 to 63 characters, no label starting or
// ending with "-", 253 characters at most. An IPv4 address passes too.
bool isPlainHostName(std::string_view text);

// What `add` was given, read as a host name or a pairing link: the computer to store, or the
// reason it is refused.
std::variant<OtherComputer, std::string> computerToAdd(std::string_view text);

// The computers in the preferences, in order; entries that are not objects with a name are
// skipped.
std::vector<OtherComputer> otherComputers(const nlohmann::json& preferences);

// The computer whose name or address is `name` (ASCII case ignored), or nothing.
std::optional<OtherComputer> findComputer(const nlohmann::json& preferences, std::string_view name);

// The record as list and the changes answer it.
nlohmann::json computerJson(const OtherComputer& computer);

// The changes, made to `preferences` (the whole preferences object). Each returns the computer as
// it now stands (as it stood, for remove), or the reason it is refused, in which case
// `preferences` is left as it was. `action` is remove, enable, disable, every-search or
// filter-only.
std::variant<OtherComputer, std::string> addComputer(
    nlohmann::json& preferences, std::string_view text,
    std::optional<std::string> fingerprint = std::nullopt);
std::variant<OtherComputer, std::string> changeComputer(nlohmann::json& preferences,
                                                        std::string_view action,
                                                        std::string_view name);

// `text` from another computer without its control characters (C0, DEL and, in UTF-8, C1), so
// that it cannot move the cursor, clear a line or ring a bell where it is printed.
std::string withoutControlCharacters(std::string_view text);

}  // namespace vantle::app
