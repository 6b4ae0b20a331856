// Ending a line drawn in place when the user interrupts the program.
#include "platform/line_end_on_signal.hpp"

#include <signal.h>
#include <unistd.h>

namespace vantle::platform {
namespace {

constexpr int kSignals[2] = {SIGINT, SIGTERM};

volatile sig_atomic_t lineFd = -1;

// Only async-signal-safe calls: the newline, the default disposition, and the signal once more.
// It is blocked while this runs, so it arrives, and ends the process, as the handler returns.
void endLineAndDie(int signal) {
  if (lineFd >= 0) {
    ssize_t ignored = ::write(lineFd, "\n", 1);
    (void)ignored;
  }
  ::signal(signal, SIG_DFL);
  ::raise(signal);
}

}  // namespace

LineEndOnSignal::LineEndOnSignal(int fd) {
  lineFd = fd;
  for (int i = 0; i < 2; ++i) {
    struct sigaction current {};
    if (::sigaction(kSignals[i], nullptr, &current) != 0 || current.sa_handler != SIG_DFL) continue;
    struct sigaction ours {};
    ours.sa_handler = endLineAndDie;
    sigemptyset(&ours.sa_mask);
    installed_[i] = ::sigaction(kSignals[i], &ours, nullptr) == 0;
  }
}

LineEndOnSignal::~LineEndOnSignal() {
  for (int i = 0; i < 2; ++i) {
    if (installed_[i]) ::signal(kSignals[i], SIG_DFL);
  }
  lineFd = -1;
}

}  // namespace vantle::platform
