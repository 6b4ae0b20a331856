// The signed token that lets a client carry a question's context between two calls of a tool.
#include "mcp/request_state.hpp"

#include <sodium.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <vector>

namespace vantle::mcp {
namespace {

using Key = std::array<unsigned char, crypto_auth_hmacsha256_KEYBYTES>;
using Mac = std::array<unsigned char, crypto_auth_hmacsha256_BYTES>;

// Made on first use from the system's secure random source; never stored or shown. A process
// that cannot have one cannot sign anything, so it stops rather than sign with a weak key.
const Key& requestStateKey() {
  static const Key key = [] {
    if (sodium_init() < 0) std::abort();
    Key made;
    randombytes_buf(made.data(), made.size());
    return made;
  }();
  return key;
}

double secondsSince1970() {
  using namespace std::chrono;
  return duration<double>(system_clock::now().time_since_epoch()).count();
}

std::string hexDigestOfArguments(const Json& args) {
  std::string encoded;
  try {
    encoded = args.dump();  // compact; nlohmann's objects keep their keys sorted
  } catch (const Json::exception&) {
    encoded.clear();
  }
  std::array<unsigned char, crypto_hash_sha256_BYTES> digest;
  crypto_hash_sha256(digest.data(), reinterpret_cast<const unsigned char*>(encoded.data()),
                     encoded.size());
  std::string hex(digest.size() * 2 + 1, '\0');
  sodium_bin2hex(hex.data(), hex.size(), digest.data(), digest.size());
  hex.pop_back();
  return hex;
}

Mac sign(const std::string& payload) {
  Mac mac;
  crypto_auth_hmacsha256(mac.data(), reinterpret_cast<const unsigned char*>(payload.data()),
                         payload.size(), requestStateKey().data());
  return mac;
}

}  // namespace

std::string makeRequestState(const std::string& tool, const Json& args) {
  return makeRequestState(tool, args, secondsSince1970());
}

std::string makeRequestState(const std::string& tool, const Json& args, double at) {
  Json payloadObject = {{"args", hexDigestOfArguments(args)}, {"at", at}, {"tool", tool}};
  std::string payload = payloadObject.dump();
  Mac mac = sign(payload);
  std::string bytes = payload;
  bytes.append(reinterpret_cast<const char*>(mac.data()), mac.size());
  std::string token(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(token.data(), token.size(),
                    reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  token.resize(token.find('\0'));
  return token;
}

bool checkRequestState(const Json& value, const std::string& tool, const Json& args) {
  if (!value.is_string()) return false;
  const std::string& token = value.get_ref<const std::string&>();
  requestStateKey();  // libsodium is ready before any of its calls below
  std::vector<unsigned char> bytes(token.size() / 4 * 3 + 3);
  size_t length = 0;
  const char* end = nullptr;
  if (sodium_base642bin(bytes.data(), bytes.size(), token.data(), token.size(), nullptr, &length,
                        &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != token.data() + token.size()) {
    return false;
  }
  if (length <= crypto_auth_hmacsha256_BYTES) return false;
  size_t payloadLength = length - crypto_auth_hmacsha256_BYTES;
  if (crypto_auth_hmacsha256_verify(bytes.data() + payloadLength, bytes.data(), payloadLength,
                                    requestStateKey().data()) != 0) {
    return false;
  }
  Json payload =
      Json::parse(bytes.begin(), bytes.begin() + static_cast<long>(payloadLength), nullptr, false);
  if (!payload.is_object() || payload.empty()) return false;
  auto toolMember = payload.find("tool");
  if (toolMember == payload.end() || !toolMember->is_string() || *toolMember != tool) return false;
  auto argsMember = payload.find("args");
  if (argsMember == payload.end() || !argsMember->is_string() ||
      *argsMember != hexDigestOfArguments(args)) {
    return false;
  }
  auto at = payload.find("at");
  if (at == payload.end() || !at->is_number()) return false;
  // A token dated in the future passes: only its age is bounded.
  return secondsSince1970() - at->get<double>() < kRequestStateLifetime;
}

}  // namespace vantle::mcp
