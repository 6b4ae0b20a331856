// Small helpers for declaring the options that several commands share in shape.
#include "commands/options.hpp"

#include <CLI/Error.hpp>

namespace vantle::commands {

void requireAtLeastOne(long long count, const char* optionName) {
  if (count < 1) throw CLI::ValidationError(std::string(optionName) + " must be 1 or more");
}

}  // namespace vantle::commands
