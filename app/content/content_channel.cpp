/*
 * Converts paths and index status to JSON messages and back. Each writer has a reader that undoes
 * it, so the two must change together. The readers check the type of everything they take: a
 * malformed path gives nothing at all, whereas a malformed status field just keeps its default.
 */
#include "app/content/content_channel.hpp"

#include "platform/utf8.hpp"

namespace vantle::app::content {

nlohmann::json pathValue(const std::string& path) {
  // JSON text must be UTF-8, but a Linux file name can be almost any bytes. Hex carries such a
  // path unchanged: "a" followed by byte 0xFF becomes {"hex": "61ff"}.
  if (platform::isValidUtf8(path)) return path;
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (char c : path) {
    // Without the cast, a signed char above 0x7F would shift to a negative index.
    hex.push_back(kDigits[static_cast<unsigned char>(c) >> 4]);
    hex.push_back(kDigits[static_cast<unsigned char>(c) & 15]);
  }
  return {{"hex", hex}};
}

std::optional<std::string> pathOf(const nlohmann::json& value) {
  if (value.is_string()) return value.get<std::string>();
  if (!value.is_object()) return std::nullopt;
  auto hex = value.find("hex");
  if (hex == value.end() || !hex->is_string()) return std::nullopt;
  const std::string& digits = hex->get_ref<const std::string&>();
  if (digits.size() % 2 != 0) return std::nullopt;
  auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  std::string path;
  for (size_t i = 0; i < digits.size(); i += 2) {
    int high = digit(digits[i]);
    int low = digit(digits[i + 1]);
    // A zero byte is refused because no path can contain one and C calls would cut the path there:
    // "2f00" gives nothing. Only lower-case digits are read, as pathValue writes them.
    if (high < 0 || low < 0 || (high == 0 && low == 0)) return std::nullopt;
    path.push_back(static_cast<char>(high * 16 + low));
  }
  return path;
}

nlohmann::json statusMessage(const ContentStatus& status) {
  return {{"status",
           {{"indexed", status.indexed},
            {"waiting", status.waiting},
            {"skipped", status.skipped},
            {"failed", status.failed},
            {"bytes", status.bytes},
            {"onBattery", status.onBattery},
            {"syncing", status.syncing},
            {"syncsDone", status.syncsDone}}}};
}

std::optional<ContentStatus> readStatusMessage(const nlohmann::json& message) {
  if (!message.is_object()) return std::nullopt;
  auto body = message.find("status");
  if (body == message.end() || !body->is_object()) return std::nullopt;
  ContentStatus status;
  // A key that is absent, negative or not a whole number is passed over silently, so a name
  // changed only in statusMessage would show up as a default value, not as an error.
  auto count = [&](const char* key, uint64_t& into) {
    auto value = body->find(key);
    if (value != body->end() && value->is_number_unsigned()) into = value->get<uint64_t>();
  };
  auto flag = [&](const char* key, bool& into) {
    auto value = body->find(key);
    if (value != body->end() && value->is_boolean()) into = value->get<bool>();
  };
  count("indexed", status.indexed);
  count("waiting", status.waiting);
  count("skipped", status.skipped);
  count("failed", status.failed);
  count("bytes", status.bytes);
  count("syncsDone", status.syncsDone);
  flag("onBattery", status.onBattery);
  flag("syncing", status.syncing);
  return status;
}

}  // namespace vantle::app::content
