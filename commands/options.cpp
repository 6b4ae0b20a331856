// Small helpers for declaring the options that several commands share in shape.
#include "commands/options.hpp"

#include <CLI/Error.hpp>

namespace vantle::commands {

std::vector<std::string> splitAtCommas(const std::string& text) {
  std::vector<std::string> pieces;
  size_t start = 0;
  while (true) {
    size_t comma = text.find(',', start);
    pieces.push_back(text.substr(start, comma - start));
    if (comma == std::string::npos) return pieces;
    start = comma + 1;
  }
}

void requireAtLeastOne(long long count, const char* optionName) {
  if (count < 1) throw CLI::ValidationError(std::string(optionName) + " must be 1 or more");
}

}  // namespace vantle::commands
