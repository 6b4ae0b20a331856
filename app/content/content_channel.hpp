// The messages between the app and its content indexer: one JSON object a line, over the
// socket the app hands the indexer as descriptor 3.
//
// The app sends {"sync":"start"}, then {"files":[[path, modified, size], ...]} batches, then
// {"sync":"end"}; {"changed":[paths]}, {"removed":[paths]} and {"rebuild":true}. The indexer
// answers with {"status":{...}} whenever its counts change, at most a few times a second.
//
// A path is any bytes but a zero, and JSON strings hold only UTF-8: a path that is not UTF-8
// travels as {"hex": its bytes in hexadecimal}.
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

#include "app/content/content_indexer.hpp"

namespace vantle::app::content {

inline constexpr int kChannelDescriptor = 3;
// A line longer than this is not a message: the sender is not one of ours.
inline constexpr size_t kLongestMessage = 64u << 20;

nlohmann::json pathValue(const std::string& path);
// The path a value holds, or nothing for a value that is not one of pathValue's.
std::optional<std::string> pathOf(const nlohmann::json& value);

nlohmann::json statusMessage(const ContentStatus& status);
std::optional<ContentStatus> readStatusMessage(const nlohmann::json& message);

}  // namespace vantle::app::content
