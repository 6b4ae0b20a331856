// The error values that end a command. The entry point alone turns them into texts and exit
// statuses; everything below it only throws.
#pragma once

#include <exception>
#include <string>

namespace vantle::link {

// A failure with a finished message for the user, printed as "Error: " and the message (status 1).
class CLIError : public std::exception {
 public:
  explicit CLIError(std::string description) : description_(std::move(description)) {}
  const std::string& description() const { return description_; }
  const char* what() const noexcept override { return description_.c_str(); }

 private:
  std::string description_;
};

// A failed exchange with the app over its message port. Code 1 means the port was not found; a
// negative code is the status of the failed send or receive.
class TransportError : public std::exception {
 public:
  static constexpr const char* kDomain = "VantleCLI";

  static TransportError portNotFound();
  static TransportError sendFailed(int status);

  int code() const { return code_; }
  const std::string& message() const { return message_; }
  const char* domain() const { return kDomain; }
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  TransportError(int code, std::string message) : code_(code), message_(std::move(message)) {}
  int code_;
  std::string message_;
};

// The command has already written its own "error: " line: end with `exitStatus` (1 unless the
// command passes on a child's status) and print nothing more.
struct BareFailure {
  int exitStatus = 1;
};

}  // namespace vantle::link
