#include "app/content/content_channel.hpp"

namespace vantle::app::content {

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
