// The text the server hands an agent in its answer to initialize.
#pragma once

namespace vantle::mcp {

extern const char* const kInstructions;

}  // namespace vantle::mcp
