// Pairing links and the secrets they give.
#include "app/fileserver/pairing_link.hpp"

#include <unistd.h>

#include <algorithm>
#include <charconv>

#include "app/drives/other_macs.hpp"
#include "link/ascii_case.hpp"
#include "platform/atomic_file.hpp"
#include "platform/text_file.hpp"

namespace vantle::app::fileserver {
namespace {

// Takes a pairing link apart into host, port, token and fingerprint, and keeps, reads and removes
// one secret file per computer name. The parser works from the left and checks each part, so its
// caller gets a fully checked link or nothing. The secret functions test the name before it
// becomes part of a path and build that path in one shared helper, so a secret kept under "Studio"
// is also found under "studio".
bool isTokenLetter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_';
}

bool isLowerHex(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// Names are compared without regard to ASCII case, so their files are named in lower case.
std::string secretFile(const std::string& folder, const std::string& name) {
  std::string file = folder;
  file.append("/").append(link::asciiLowered(name));
  return file;
}

}  // namespace

std::optional<PairingLink> parsePairingLink(std::string_view text) {
  constexpr std::string_view kScheme = "https://";
  if (!text.starts_with(kScheme)) return std::nullopt;
  text.remove_prefix(kScheme.size());
  size_t slash = text.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  std::string_view authority = text.substr(0, slash);
  std::string_view rest = text.substr(slash);
  // The last colon splits off the port: "studio:29056" gives the host "studio" and the port text
  // "29056". An earlier colon stays in the host, for isPlainHostName to judge.
  size_t colon = authority.rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;
  PairingLink link;
  link.host = std::string(authority.substr(0, colon));
  std::string_view port = authority.substr(colon + 1);
  auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), link.port);
  // from_chars stops quietly at the first character that is not a digit, so the test of end is
  // what refuses "80x". An empty port fails with an error, and "-5" parses but falls below 1.
  if (error != std::errc() || end != port.data() + port.size() || link.port < 1 ||
      link.port > 65535 || !isPlainHostName(link.host)) {
    return std::nullopt;
  }
  constexpr std::string_view kPair = "/pair/";
  constexpr std::string_view kFingerprint = "?fingerprint=";
  if (!rest.starts_with(kPair)) return std::nullopt;
  rest.remove_prefix(kPair.size());
  // Everything after the first match counts as the fingerprint, so a further parameter behind it
  // breaks the length or hex test and the link is refused.
  size_t query = rest.find(kFingerprint);
  if (query == std::string_view::npos) return std::nullopt;
  link.token = std::string(rest.substr(0, query));
  link.fingerprint = std::string(rest.substr(query + kFingerprint.size()));
  if (link.token.empty() || link.token.size() > 64 ||
      !std::all_of(link.token.begin(), link.token.end(), isTokenLetter) ||
      link.fingerprint.size() != 64 || !isLowerHex(link.fingerprint)) {
    return std::nullopt;
  }
  return link;
}

bool keepSecret(const std::string& folder, const std::string& name, const std::string& secret) {
  if (!isPlainHostName(name)) return false;
  return platform::writeFileAtomically(secretFile(folder, name), secret, 0600) == 0;
}

std::optional<std::string> keptSecret(const std::string& folder, const std::string& name) {
  if (!isPlainHostName(name)) return std::nullopt;
  return platform::readOwnFile(secretFile(folder, name));
}

void forgetSecret(const std::string& folder, const std::string& name) {
  if (isPlainHostName(name)) ::unlink(secretFile(folder, name).c_str());
}

}  // namespace vantle::app::fileserver
