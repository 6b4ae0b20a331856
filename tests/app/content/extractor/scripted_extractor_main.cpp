// The extractor program with a scripted reader in place of the real one, for the tests of what
// the extractor's client does when a reader misbehaves and of what the sandbox lets through. It
// runs the same request loop in the same sandbox as vantle-extract; the file it is asked to read
// holds one command line, which says what the reader does:
//
//   text WORDS...       reads, and replies with WORDS as the text
//   abort | segv        crashes
//   hang                never replies
//   hog BYTES           takes memory a megabyte at a time; hog-block BYTES takes it at once
//   huge BYTES          replies with a text of BYTES bytes
//   garbage             writes bytes that are no reply, then replies
//   descriptors         replies with the numbers of the descriptors it holds
//   probe WHAT ARGS...  tries one thing from inside the sandbox and replies "allowed" or
//                       "refused ERRNO" (the sandbox ends the process for some)
#include <dirent.h>
#include <fcntl.h>
#include <linux/io_uring.h>
#include <linux/openat2.h>
#include <linux/sched.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/ptrace.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/content/extractor/extractor_service.hpp"

namespace vantle::app::content {
namespace scripted_extractor {
namespace {

using Words = std::vector<std::string>;

std::string arg(const Words& words, size_t index) {
  return index < words.size() ? words[index] : std::string();
}

// What a probe's call gave: -1 and errno for a refusal.
std::string result(long value) {
  if (value >= 0) return "allowed";
  return std::string("refused ") + strerrorname_np(errno);
}

long startedOrEnd(long pid) {
  if (pid == 0) _exit(0);
  return pid;
}

int openRead(const std::string& path) { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC); }

long probe(const Words& w) {
  const std::string what = arg(w, 1);
  const std::string a = arg(w, 2);
  const std::string b = arg(w, 3);
  char* const noArgs[] = {const_cast<char*>("/bin/true"), nullptr};
  const std::map<std::string, std::function<long()>> probes = {
      // Files: opened to write, create or truncate, or changed.
      {"open-write", [&] { return ::open(a.c_str(), O_WRONLY); }},
      {"open-read-write", [&] { return ::open(a.c_str(), O_RDWR); }},
      {"open-create", [&] { return ::open(a.c_str(), O_RDONLY | O_CREAT, 0600); }},
      {"open-truncate", [&] { return ::open(a.c_str(), O_RDONLY | O_TRUNC); }},
      {"openat-append", [&] { return ::openat(AT_FDCWD, a.c_str(), O_WRONLY | O_APPEND); }},
      {"open-temporary", [&] { return ::open(a.c_str(), O_TMPFILE | O_RDWR, 0600); }},
      {"openat2",
       [&] {
         open_how how{};
         how.flags = O_RDONLY;
         return ::syscall(SYS_openat2, AT_FDCWD, a.c_str(), &how, sizeof how);
       }},
      {"creat", [&] { return ::creat(a.c_str(), 0600); }},
      {"unlink", [&] { return ::unlink(a.c_str()); }},
      {"unlinkat", [&] { return ::unlinkat(AT_FDCWD, a.c_str(), 0); }},
      {"rename", [&] { return ::rename(a.c_str(), b.c_str()); }},
      {"renameat2",
       [&] { return ::syscall(SYS_renameat2, AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), 0); }},
      {"mkdir", [&] { return ::mkdir(a.c_str(), 0700); }},
      {"rmdir", [&] { return ::rmdir(a.c_str()); }},
      {"link", [&] { return ::link(a.c_str(), b.c_str()); }},
      {"symlink", [&] { return ::symlink(a.c_str(), b.c_str()); }},
      {"mkfifo", [&] { return ::mkfifo(a.c_str(), 0600); }},
      {"chmod", [&] { return ::chmod(a.c_str(), 0600); }},
      {"fchmod", [&] { return ::fchmod(openRead(a), 0600); }},
      {"fchmodat2", [&] { return ::syscall(452, AT_FDCWD, a.c_str(), 0600, 0); }},
      {"chown", [&] { return ::chown(a.c_str(), ::getuid(), ::getgid()); }},
      {"fchown", [&] { return ::fchown(openRead(a), ::getuid(), ::getgid()); }},
      {"truncate", [&] { return ::truncate(a.c_str(), 0); }},
      {"ftruncate", [&] { return ::ftruncate(openRead(a), 0); }},
      {"utimensat", [&] { return ::utimensat(AT_FDCWD, a.c_str(), nullptr, 0); }},
      {"utimes", [&] { return ::utimes(a.c_str(), nullptr); }},
      {"setxattr", [&] { return ::setxattr(a.c_str(), "user.vantle", "x", 1, 0); }},
      {"fsetxattr", [&] { return ::fsetxattr(openRead(a), "user.vantle", "x", 1, 0); }},
      {"removexattr", [&] { return ::removexattr(a.c_str(), "user.kept"); }},
      // Writes on descriptors other than the reply channel and standard error.
      {"write-file", [&] { return ::write(openRead(a), "x", 1); }},
      {"write-requests", [&] { return ::write(STDIN_FILENO, "", 0); }},
      // The kernel reads a descriptor's low 32 bits only.
      {"write-requests-high-bits",
       [&] { return ::syscall(SYS_write, (1ULL << 32) | STDIN_FILENO, "", 0); }},
      {"sendfile", [&] { return ::sendfile(STDERR_FILENO, openRead(a), nullptr, 1); }},
      // The network.
      {"socket-unix", [&] { return ::socket(AF_UNIX, SOCK_STREAM, 0); }},
      {"socket-inet", [&] { return ::socket(AF_INET, SOCK_STREAM, 0); }},
      {"socket-inet6", [&] { return ::socket(AF_INET6, SOCK_DGRAM, 0); }},
      {"socket-netlink", [&] { return ::socket(AF_NETLINK, SOCK_RAW, 0); }},
      {"socketpair",
       [&] {
         int fds[2];
         return ::socketpair(AF_UNIX, SOCK_STREAM, 0, fds);
       }},
      // What seccomp cannot look into.
      {"clone3",
       [&] {
         clone_args args{};
         return ::syscall(SYS_clone3, &args, sizeof args);
       }},
      {"io_uring",
       [&] {
         io_uring_params params{};
         return ::syscall(SYS_io_uring_setup, 1, &params);
       }},
      // What only an attack does; these end the process.
      // Should one of them start a process, that process ends at once.
      {"fork", [&] { return startedOrEnd(::fork()); }},
      {"vfork", [&] { return startedOrEnd(::syscall(SYS_vfork)); }},
      {"execve", [&] { return ::execve("/bin/true", noArgs, environ); }},
      {"execveat",
       [&] { return ::syscall(SYS_execveat, AT_FDCWD, "/bin/true", noArgs, environ, 0); }},
      {"ptrace", [&] { return ::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr); }},
      {"kill-parent", [&] { return ::kill(::getppid(), 0); }},
      {"kill-group", [&] { return ::kill(0, 0); }},
      {"mount", [&] { return ::mount("none", a.c_str(), "tmpfs", 0, nullptr); }},
      {"unshare", [&] { return ::unshare(CLONE_NEWUSER); }},
      {"tiocsti",
       [&] {
         char letter = 'x';
         return ::ioctl(STDERR_FILENO, TIOCSTI, &letter);
       }},
      {"tiocsti-high-bits",
       [&] {
         char letter = 'x';
         return ::syscall(SYS_ioctl, STDERR_FILENO, (1ULL << 32) | TIOCSTI, &letter);
       }},
      // What a reader must still be able to do.
      {"read-file", [&] { return ::read(openRead(a), nullptr, 0); }},
      {"write-stderr", [&] { return ::write(STDERR_FILENO, "", 0); }},
      {"write-own-pipe",
       [&] {
         int fds[2];
         return ::pipe(fds) != 0 ? -1L : ::write(fds[1], "x", 1);
       }},
      {"thread",
       [&] {
         std::thread([] {}).join();
         return 0L;
       }},
      {"map-memory",
       [&] {
         void* memory =
             ::mmap(nullptr, 1 << 20, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
         return memory == MAP_FAILED ? -1L : ::munmap(memory, 1 << 20);
       }},
      {"signal-self", [&] { return ::kill(::getpid(), 0); }},
  };
  const auto found = probes.find(what);
  if (found == probes.end()) {
    errno = EINVAL;
    return -1;
  }
  return found->second();
}

uint64_t bytes(const Words& words) { return std::stoull(arg(words, 1)); }

// Touches every page, so that the memory is really taken.
void touch(char* memory, uint64_t size) {
  for (uint64_t i = 0; i < size; i += 4096) memory[i] = 1;
}

ReadOutcome scriptedRead(int fd, std::string_view, const ReadLimits&) {
  char script[4096];
  const ssize_t got = ::pread(fd, script, sizeof script, 0);
  std::istringstream line(std::string(script, got > 0 ? static_cast<size_t>(got) : 0));
  Words words;
  for (std::string word; line >> word;) words.push_back(word);
  ReadOutcome outcome;
  outcome.status = ReadStatus::read;
  const std::string command = arg(words, 0);
  if (command == "text") {
    for (size_t i = 1; i < words.size(); ++i) {
      if (i > 1) outcome.document.text += ' ';
      outcome.document.text += words[i];
    }
  } else if (command == "abort") {
    std::abort();
  } else if (command == "segv") {
    ::raise(SIGSEGV);
  } else if (command == "hang") {
    for (;;) ::pause();
  } else if (command == "hog") {
    std::vector<std::unique_ptr<char[]>> taken;
    for (uint64_t total = 0; total < bytes(words); total += 1 << 20) {
      taken.emplace_back(new char[1 << 20]);
      touch(taken.back().get(), 1 << 20);
    }
    outcome.document.text = "held it all";
  } else if (command == "hog-block") {
    std::unique_ptr<char[]> taken(new char[bytes(words)]);
    touch(taken.get(), bytes(words));
    outcome.document.text = "held it all";
  } else if (command == "huge") {
    outcome.document.text.assign(bytes(words), 'x');
  } else if (command == "garbage") {
    ::write(STDOUT_FILENO, "this is not a reply frame", 25);
    outcome.document.text = "after the garbage";
  } else if (command == "descriptors") {
    // The descriptors open in the process, but the one this listing reads.
    DIR* folder = ::opendir("/proc/self/fd");
    std::set<int> open;
    while (const dirent* entry = folder == nullptr ? nullptr : ::readdir(folder)) {
      if (entry->d_name[0] != '.' && std::atoi(entry->d_name) != ::dirfd(folder))
        open.insert(std::atoi(entry->d_name));
    }
    if (folder != nullptr) ::closedir(folder);
    for (int fd : open) {
      if (!outcome.document.text.empty()) outcome.document.text += ' ';
      outcome.document.text += std::to_string(fd);
    }
  } else if (command == "probe") {
    outcome.document.text = result(probe(words));
  } else {
    outcome.status = ReadStatus::failed;
    outcome.reason = "no such script: " + command;
  }
  return outcome;
}

}  // namespace
}  // namespace scripted_extractor
}  // namespace vantle::app::content

int main(int argc, char** argv) {
  _exit(vantle::app::content::runExtractorProgram(
      argc, argv, vantle::app::content::scripted_extractor::scriptedRead));
}
