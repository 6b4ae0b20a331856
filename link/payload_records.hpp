// The saved-filter and script records that `filter write`, `script write` and `script key` send to
// the app as JSON text in a request's `payload`.
//
// A record carries only what the user gave: a member without a value is left out of the JSON, and
// the app then keeps that property of the filter or script as it is.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantle::link {

struct VantleFilterSpec {
  std::string kind;  // "quick" or "folder"
  std::string name;
  std::optional<std::string> rename;  // the current name, when renaming
  std::optional<std::vector<std::string>> folders;
  std::optional<std::string> extensions;
  std::optional<std::string> exclude;
  std::optional<std::string> match;
  std::optional<std::string> prepend;
  std::optional<std::string> append;
  std::optional<std::string> rawQuery;
  std::optional<int64_t> maxDepth;
  std::optional<std::string> key;
  std::optional<std::string> icon;
  std::optional<double> hue;
  std::optional<std::string> autoOff;
  std::optional<bool> isDefault;
};

struct VantleScriptSpec {
  std::string name;
  std::optional<std::string> runner;
  std::optional<std::string> code;
  std::optional<std::string> description;
  std::optional<std::string> key;
  std::optional<std::string> extensions;
  std::optional<int64_t> minFiles;
  std::optional<int64_t> maxFiles;
  std::optional<bool> filesOnly;
  std::optional<bool> dirsOnly;
  std::optional<bool> confirm;
  std::optional<bool> sequential;
  std::optional<bool> showOutput;
  std::optional<bool> replace;
};

// Compact UTF-8 JSON. Throws CLIError when `hue` is not a finite number, which JSON cannot hold.
std::string encodeFilterSpec(const VantleFilterSpec& record);
std::string encodeScriptSpec(const VantleScriptSpec& record);

// Nothing when the text is not a JSON object of the record's shape (a member that is always
// written is missing, or a member has the wrong type).
std::optional<VantleFilterSpec> decodeFilterSpec(std::string_view text);
std::optional<VantleScriptSpec> decodeScriptSpec(std::string_view text);

}  // namespace vantle::link
