// What an MCP tool is: its record, what its handler returns, and the error it throws.
#pragma once

#include <functional>
#include <stdexcept>
#include <string>
#include <variant>

#include "mcp/json_text.hpp"

namespace vantle::mcp {

// A tool's result: a text, or a JSON value that goes to the agent pretty-printed as text.
class ToolOutput {
 public:
  static ToolOutput text(std::string text) { return ToolOutput(std::move(text)); }
  static ToolOutput json(Json value) { return ToolOutput(std::move(value)); }

  bool isText() const { return std::holds_alternative<std::string>(value_); }
  const std::string& textValue() const { return std::get<std::string>(value_); }
  const Json& jsonValue() const { return std::get<Json>(value_); }

 private:
  explicit ToolOutput(std::variant<std::string, Json> value) : value_(std::move(value)) {}
  std::variant<std::string, Json> value_;
};

// Every failure of a tool that the agent should read: it becomes a result with "isError".
class VantleMCPError : public std::runtime_error {
 public:
  explicit VantleMCPError(const std::string& message) : std::runtime_error(message) {}
  std::string message() const { return what(); }
};

struct MCPTool {
  std::string name;
  std::string description;
  Json inputSchema;
  std::function<ToolOutput(const Json& args)> handler;
};

}  // namespace vantle::mcp
