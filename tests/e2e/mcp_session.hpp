// `vantle mcp serve` run over a whole session's input in a sandbox, with every line it wrote
// parsed, and the messages a client sends to drive it.
#pragma once

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/support/run_process.hpp"
#include "tests/support/sandbox.hpp"

namespace vantle::e2e {

struct McpSession {
  int status = -1;
  std::string err;
  std::vector<nlohmann::json> lines;
};

// Runs the server over `input` until it ends; a line that is not JSON, or output that ends
// inside a line, fails the test.
inline McpSession serveMcp(const testing::Sandbox& sandbox, const std::string& input,
                           double timeout = 60, const std::vector<std::string>& environment = {}) {
  testing::ProcessResult result =
      testing::runProcess({VANTLE_BINARY, "mcp", "serve"}, sandbox.environment(environment),
                          sandbox.home, timeout, input);
  McpSession session{result.status, result.err, {}};
  size_t start = 0;
  for (size_t end; (end = result.out.find('\n', start)) != std::string::npos; start = end + 1) {
    nlohmann::json line = nlohmann::json::parse(result.out.substr(start, end - start), nullptr, false);
    EXPECT_FALSE(line.is_discarded()) << "not a protocol line: " << result.out.substr(start, 200);
    session.lines.push_back(line);
  }
  EXPECT_EQ(start, result.out.size()) << "output ends inside a line";
  return session;
}

inline std::string mcpToolCall(int id, const std::string& tool, const nlohmann::json& arguments) {
  return nlohmann::json{{"jsonrpc", "2.0"},
                        {"id", id},
                        {"method", "tools/call"},
                        {"params", {{"name", tool}, {"arguments", arguments}}}}
             .dump() +
         "\n";
}

inline std::string mcpResultText(const nlohmann::json& reply) {
  return reply["result"]["content"][0]["text"].get<std::string>();
}

}  // namespace vantle::e2e
