// Who is asking: the process-wide text stamped into every request's `origin`.
#include "link/request_origin.hpp"

#include <cstdlib>

namespace vantle::link {
namespace {

std::optional<std::string>& storedOrigin() {
  static std::optional<std::string> origin = []() -> std::optional<std::string> {
    const char* value = std::getenv("VANTLE_ORIGIN");
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  }();
  return origin;
}

}  // namespace

const std::optional<std::string>& requestOrigin() { return storedOrigin(); }

void setRequestOrigin(std::optional<std::string> origin) { storedOrigin() = std::move(origin); }

}  // namespace vantle::link
