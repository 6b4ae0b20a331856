// Other computers whose indexes the app searches.
#include "app/drives/other_macs.hpp"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <type_traits>

#include "link/ascii_case.hpp"
#include "platform/percent_decoding.hpp"

namespace vantle::app {
namespace {

using nlohmann::json;

constexpr const char* kKey = "otherMacs";

bool startsWithNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() &&
         link::sameIgnoringAsciiCase(text.substr(0, prefix.size()), prefix);
}

// The whole text must be a number from 1 to 65535. "80a" fails because parsing stops before the
// end, "-1" by the range, and "" and "000080" by their length.
std::optional<int> portNumber(std::string_view text) {
  int port = 0;
  if (text.empty() || text.size() > 5) return std::nullopt;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), port);
  if (error != std::errc() || end != text.data() + text.size() || port < 1 || port > 65535) {
    return std::nullopt;
  }
  return port;
}

constexpr const char* kLinkForms =
    "a host name such as studio.local, or a pairing link such as vantle://pair?host=studio.local";

// Name and address both start as the host. The name is copied first, because the next line moves
// the text away.
std::variant<OtherComputer, std::string> fromHost(std::string host, std::optional<int> port) {
  OtherComputer computer;
  computer.name = host;
  computer.address = std::move(host);
  computer.port = port;
  return computer;
}

// vantle://pair?host=HOST&port=PORT
std::variant<OtherComputer, std::string> fromVantleLink(std::string_view link) {
  // Cuts the scheme by its length, as computerToAdd has already matched it without regard to case.
  std::string_view rest = link.substr(std::string_view("vantle://").size());
  if (!startsWithNoCase(rest, "pair?")) {
    return "A pairing link reads vantle://pair?host=HOST, not \"" + std::string(link) + "\"";
  }
  rest.remove_prefix(5);
  std::optional<std::string> host;
  std::optional<int> port;
  // Takes one "key=value" pair a turn, and the last pair leaves rest empty. Keys other than host
  // and port are passed over. When a key is repeated the last one counts, but each must be valid.
  while (!rest.empty()) {
    size_t amp = rest.find('&');
    std::string_view pair = rest.substr(0, amp);
    rest = amp == std::string_view::npos ? std::string_view() : rest.substr(amp + 1);
    size_t equals = pair.find('=');
    std::string_view key = pair.substr(0, equals);
    // A pair without "=" is all key, with an empty value, so a bare "host" is refused below.
    auto value =
        platform::percentDecoded(equals == std::string_view::npos ? "" : pair.substr(equals + 1));
    if (key == "host") {
      // The host is judged after decoding, so an escaped "/" is refused like a plain one.
      if (!value || !isPlainHostName(*value)) {
        return "The pairing link's host is not a host name: \"" + std::string(link) + "\"";
      }
      host = *value;
    } else if (key == "port") {
      port = value ? portNumber(*value) : std::nullopt;
      if (!port) {
        return "The pairing link's port is not a port number: \"" + std::string(link) + "\"";
      }
    }
  }
  if (!host) return "The pairing link names no host: \"" + std::string(link) + "\"";
  return fromHost(*host, port);
}

// http(s)://HOST[:PORT]/.../pair/...
std::variant<OtherComputer, std::string> fromWebLink(std::string_view link) {
  // The "://" is sure to be there, since computerToAdd sends just http and https links here.
  std::string_view rest = link.substr(link.find("://") + 3);
  size_t slash = rest.find('/');
  std::string_view authority = rest.substr(0, slash);
  std::string_view path = slash == std::string_view::npos ? "" : rest.substr(slash);
  path = path.substr(0, path.find_first_of("?#"));
  if (path.find("/pair/") == std::string_view::npos && !path.ends_with("/pair")) {
    return "A pairing link's path holds /pair/, as in http://studio.local/pair/; \"" +
           std::string(link) + "\" does not";
  }
  std::optional<int> port;
  // Whatever follows the last ":" must be a port, so "studio.local:" is refused too. Without a ":"
  // the port stays unset, for http and https alike.
  size_t colon = authority.rfind(':');
  if (colon != std::string_view::npos) {
    port = portNumber(authority.substr(colon + 1));
    if (!port) return "The pairing link's port is not a port number: \"" + std::string(link) + "\"";
    authority = authority.substr(0, colon);
  }
  if (!isPlainHostName(authority)) {
    return "The pairing link's host is not a host name: \"" + std::string(link) + "\"";
  }
  return fromHost(std::string(authority), port);
}

// The stored list, made when missing; nothing when the key holds something else, which is the
// user's to fix rather than ours to overwrite.
json* storedList(json& preferences) {
  // The pointer leads into preferences itself, so what is pushed through it is stored there.
  // preferences must be a JSON object or null for the key to be added.
  auto found = preferences.find(kKey);
  if (found == preferences.end()) {
    preferences[kKey] = json::array();
    return &preferences[kKey];
  }
  return found->is_array() ? &*found : nullptr;
}

std::string notAList() {
  return std::string(kKey) +
         " in the preferences is not a list; fix it or remove it, then try again";
}

// A member of the type asked for, or the fallback: a hand-edited entry of another type is read
// as missing rather than thrown over.
template <class T>
T memberOr(const json& entry, const char* key, T fallback) {
  // T comes from the fallback: a string for the address, a bool for the switches. The branch for
  // the other type is not compiled.
  auto found = entry.find(key);
  if (found == entry.end()) return fallback;
  if constexpr (std::is_same_v<T, bool>) {
    return found->is_boolean() ? found->get<bool>() : fallback;
  } else {
    return found->is_string() ? found->get<std::string>() : fallback;
  }
}

// Just the name is required; the other members have defaults. Callers skip an entry that gives
// nothing here but leave it in the stored list.
std::optional<OtherComputer> computerOf(const json& entry) {
  if (!entry.is_object()) return std::nullopt;
  auto name = entry.find("name");
  if (name == entry.end() || !name->is_string()) return std::nullopt;
  OtherComputer computer;
  computer.name = name->get<std::string>();
  computer.address = memberOr(entry, "address", computer.name);
  if (auto port = entry.find("port"); port != entry.end() && port->is_number_integer()) {
    // Read in 64 bits so that the range is checked before narrowing to int. A port of 70000 is
    // read as no port, and the computer is still listed.
    int64_t number = port->get<int64_t>();
    if (number >= 1 && number <= 65535) computer.port = static_cast<int>(number);
  }
  computer.enabled = memberOr(entry, "enabled", true);
  computer.everySearch = memberOr(entry, "everySearch", false);
  if (auto pinned = entry.find("fingerprint"); pinned != entry.end() && pinned->is_string()) {
    computer.fingerprint = pinned->get<std::string>();
  }
  return computer;
}

// The stored form, with the keys computerOf reads. It is not interchangeable with computerJson,
// which writes "inEverySearch" where this has "everySearch". A port or fingerprint that is not set
// is left out, and so reads back as none.
json storedJson(const OtherComputer& computer) {
  json entry = {{"name", computer.name},
                {"address", computer.address},
                {"enabled", computer.enabled},
                {"everySearch", computer.everySearch}};
  if (computer.port) entry["port"] = *computer.port;
  if (computer.fingerprint) entry["fingerprint"] = *computer.fingerprint;
  return entry;
}

}  // namespace

// Checks each label between dots: 1 to 63 ASCII letters, digits or "-", with no "-" at either end.
// "studio..local" and "studio.local." fail on an empty label. Labels of digits pass, so a dotted
// IPv4 address is accepted.
bool isPlainHostName(std::string_view text) {
  if (text.empty() || text.size() > 253) return false;
  size_t start = 0;
  while (true) {
    size_t dot = text.find('.', start);
    std::string_view label = text.substr(start, dot == std::string_view::npos ? dot : dot - start);
    if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') {
      return false;
    }
    for (char c : label) {
      bool allowed =
          (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
      if (!allowed) return false;
    }
    if (dot == std::string_view::npos) return true;
    start = dot + 1;
  }
}

// The text of the result is an error to show; the computer means success. Nothing is stored here.
std::variant<OtherComputer, std::string> computerToAdd(std::string_view text) {
  if (startsWithNoCase(text, "vantle://")) return fromVantleLink(text);
  if (startsWithNoCase(text, "http://") || startsWithNoCase(text, "https://")) {
    return fromWebLink(text);
  }
  if (isPlainHostName(text)) return fromHost(std::string(text), std::nullopt);
  return "\"" + std::string(text) + "\" is neither a host name nor a pairing link: give " +
         kLinkForms;
}

// Unreadable entries are dropped, so positions here need not be those in the stored list. That is
// why changeComputer walks the JSON itself.
std::vector<OtherComputer> otherComputers(const json& preferences) {
  std::vector<OtherComputer> computers;
  auto list = preferences.find(kKey);
  if (list == preferences.end() || !list->is_array()) return computers;
  for (const json& entry : *list) {
    if (auto computer = computerOf(entry)) computers.push_back(std::move(*computer));
  }
  return computers;
}

// The first match in stored order wins, by name or address, so an earlier computer's address comes
// before a later one's name.
std::optional<OtherComputer> findComputer(const json& preferences, std::string_view name) {
  for (OtherComputer& computer : otherComputers(preferences)) {
    if (link::sameIgnoringAsciiCase(computer.name, name) ||
        link::sameIgnoringAsciiCase(computer.address, name))
      return computer;
  }
  return std::nullopt;
}

json computerJson(const OtherComputer& computer) {
  json record = {{"name", computer.name},
                 {"address", computer.address},
                 {"enabled", computer.enabled},
                 {"inEverySearch", computer.everySearch},
                 // This app has not sent a search to another computer yet.
                 {"lastSearchReached", nullptr}};
  if (computer.port) record["port"] = *computer.port;
  if (computer.fingerprint) record["fingerprint"] = *computer.fingerprint;
  return record;
}

std::variant<OtherComputer, std::string> addComputer(json& preferences, std::string_view text,
                                                     std::optional<std::string> fingerprint) {
  // Reading comes before storedList, so text that is refused leaves preferences untouched, without
  // even an empty list.
  auto read = computerToAdd(text);
  if (std::holds_alternative<std::string>(read)) return read;
  OtherComputer& computer = std::get<OtherComputer>(read);
  computer.fingerprint = std::move(fingerprint);
  json* list = storedList(preferences);
  if (!list) return notAList();
  for (const json& entry : *list) {
    auto existing = computerOf(entry);
    // Compares names, not ports: the same host with another port counts as added already.
    if (existing && link::sameIgnoringAsciiCase(existing->name, computer.name)) {
      return "\"" + existing->name + "\" is added already";
    }
  }
  list->push_back(storedJson(computer));
  return computer;
}

// Changes the first entry with that name; unlike findComputer, it does not look at addresses. The
// action is checked once an entry is found, so for an unknown name the error is about the name.
std::variant<OtherComputer, std::string> changeComputer(json& preferences, std::string_view action,
                                                        std::string_view name) {
  auto found = preferences.find(kKey);
  if (found != preferences.end() && !found->is_array()) return notAList();
  if (found != preferences.end()) {
    json& list = *found;
    for (auto entry = list.begin(); entry != list.end(); ++entry) {
      auto computer = computerOf(*entry);
      if (!computer || !link::sameIgnoringAsciiCase(computer->name, name)) continue;
      if (action == "remove") {
        // Erasing invalidates the iterator, so the loop must end here. computer is a copy made
        // before, and still tells what was removed.
        list.erase(entry);
        return *computer;
      }
      // Just the one switch is written back, so the entry's other members stay as they are, also
      // those this code does not know.
      if (action == "enable" || action == "disable") {
        computer->enabled = action == "enable";
        (*entry)["enabled"] = computer->enabled;
      } else if (action == "every-search" || action == "filter-only") {
        computer->everySearch = action == "every-search";
        (*entry)["everySearch"] = computer->everySearch;
      } else {
        return "Unknown change \"" + std::string(action) + "\" for another computer";
      }
      return *computer;
    }
  }
  return "No other computer named \"" + std::string(name) + "\" has been added";
}

// Removes control characters and copies all other bytes unchanged. Only the control itself goes:
// after an escape character, the "[31m" of a colour sequence stays as text.
std::string withoutControlCharacters(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    // Where char is signed, bytes from 0x80 up would be negative and count as below 0x20, which
    // would strip all non-ASCII text.
    auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x20 || byte == 0x7f) continue;
    // U+0080 to U+009F, the C1 controls, in UTF-8.
    if (byte == 0xc2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
        static_cast<unsigned char>(text[i + 1]) <= 0x9f) {
      ++i;
      continue;
    }
    out.push_back(text[i]);
  }
  return out;
}

}  // namespace vantle::app
