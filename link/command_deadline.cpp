// The point in time by which the command that runs now must be done.
#include "link/command_deadline.hpp"

namespace vantle::link {
namespace {

std::optional<platform::Deadline>& storedDeadline() {
  static std::optional<platform::Deadline> deadline;
  return deadline;
}

}  // namespace

const std::optional<platform::Deadline>& commandDeadline() { return storedDeadline(); }

void setCommandDeadline(std::optional<platform::Deadline> deadline) { storedDeadline() = deadline; }

bool commandDeadlinePassed() {
  const auto& deadline = storedDeadline();
  return deadline && deadline->passed();
}

}  // namespace vantle::link
