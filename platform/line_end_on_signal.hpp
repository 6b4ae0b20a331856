// Ending a line drawn in place when the user interrupts the program.
#pragma once

namespace vantle::platform {

// While it lives, SIGINT and SIGTERM first write a newline to `fd` and then end the process by
// the signal, as they would have anyway: a progress line redrawn in place would otherwise leave
// the shell's prompt after its text. Signals that were ignored or handled by someone else stay
// as they were; the dispositions are put back when it goes.
class LineEndOnSignal {
 public:
  explicit LineEndOnSignal(int fd);
  ~LineEndOnSignal();
  LineEndOnSignal(const LineEndOnSignal&) = delete;
  LineEndOnSignal& operator=(const LineEndOnSignal&) = delete;

 private:
  bool installed_[2] = {false, false};
};

}  // namespace vantle::platform
