// What the management commands share.
#include "commands/management_request.hpp"

#include "platform/paths.hpp"

namespace vantle::commands {

// Builds the two request shapes that several commands share, without sending anything. Path
// arguments are resolved here, while the user's current folder is still known, and keep their
// order and any duplicates.
link::VantleRequest pathsRequest(link::VantleCommand command, std::string action,
                                 const std::vector<std::string>& arguments) {
  link::VantleRequest request;
  request.command = command;
  request.action = std::move(action);
  std::vector<std::string> paths;
  paths.reserve(arguments.size());
  for (const auto& argument : arguments) paths.push_back(platform::absolutePath(argument));
  request.paths = std::move(paths);
  return request;
}

// The action is fixed to "set", so callers choose only the command, the key and the value, and
// neither text is checked here.
link::VantleRequest setRequest(link::VantleCommand command, std::string key, std::string value) {
  link::VantleRequest request;
  request.command = command;
  request.action = "set";
  request.key = std::move(key);
  request.value = std::move(value);
  return request;
}

}  // namespace vantle::commands
