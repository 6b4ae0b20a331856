// The read-only sandbox: a seccomp filter built with libseccomp.
#include "platform/sandbox.hpp"

#include <fcntl.h>
#include <sched.h>
#include <seccomp.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

namespace vantle::platform {
namespace {

// System calls newer than the libseccomp we build with may have no name in it; since Linux 5.1
// every architecture numbers new calls alike.
constexpr int kFchmodat2 = 452;
constexpr int kSetxattrat = 463;
constexpr int kRemovexattrat = 466;
constexpr int kOpenTreeAttr = 467;
constexpr int kFileSetattr = 469;

// __O_TMPFILE without O_DIRECTORY: a file with no name, but one that can be linked into a folder.
constexpr uint64_t kTemporaryFileFlag = 020000000;
// A kernel compares an int argument's low 32 bits only; the filter must too, or a value with bits
// set above them would pass a comparison that the kernel then reads as another value.
constexpr uint64_t kLow32 = 0xffffffffu;

class Filter {
 public:
  Filter() : context_(seccomp_init(SCMP_ACT_ALLOW)) {}
  ~Filter() {
    if (context_ != nullptr) seccomp_release(context_);
  }
  Filter(const Filter&) = delete;
  Filter& operator=(const Filter&) = delete;

  bool ready() const { return context_ != nullptr && error_ == 0; }
  int error() const { return context_ == nullptr ? ENOMEM : error_; }

  void set(enum scmp_filter_attr attribute, uint32_t value) {
    keep(seccomp_attr_set(context_, attribute, value));
  }

  // The call `number` with `action`, when every comparison holds (all of them when there is none).
  void add(uint32_t action, int number, std::initializer_list<scmp_arg_cmp> comparisons = {}) {
    if (!ready()) return;
    keep(seccomp_rule_add_array(context_, action, number, static_cast<unsigned>(comparisons.size()),
                                comparisons.begin()));
  }
  void add(uint32_t action, std::initializer_list<int> numbers) {
    for (int number : numbers) add(action, number);
  }

  int load() {
    if (!ready()) return error();
    const int loaded = seccomp_load(context_);
    return loaded < 0 ? -loaded : 0;
  }

 private:
  void keep(int result) {
    if (result < 0 && error_ == 0) error_ = -result;
  }

  scmp_filter_ctx context_;
  int error_ = 0;
};

const uint32_t kRefuse = SCMP_ACT_ERRNO(EACCES);
const uint32_t kMissing = SCMP_ACT_ERRNO(ENOSYS);
const uint32_t kKill = SCMP_ACT_KILL_PROCESS;

void refuseNetwork(Filter& filter) {
  filter.add(kRefuse, {SCMP_SYS(socket), SCMP_SYS(socketpair), SCMP_SYS(bind), SCMP_SYS(connect),
                       SCMP_SYS(listen), SCMP_SYS(accept), SCMP_SYS(accept4), SCMP_SYS(sendto),
                       SCMP_SYS(sendmsg), SCMP_SYS(sendmmsg)});
}

void refuseNewProcesses(Filter& filter) {
  filter.add(kKill, {SCMP_SYS(fork), SCMP_SYS(vfork), SCMP_SYS(execve), SCMP_SYS(execveat)});
  filter.add(kKill, SCMP_SYS(clone), {SCMP_A0(SCMP_CMP_MASKED_EQ, CLONE_THREAD, 0)});
  filter.add(kMissing, SCMP_SYS(clone3));
}

// The open flags that write, create or truncate; each refused on its own, since a filter can test
// whether bits are clear, not whether any of several is set.
void refuseOpeningFor(Filter& filter, int call, unsigned flagsArgument) {
  for (uint64_t flag : {uint64_t{O_WRONLY}, uint64_t{O_RDWR}, uint64_t{O_CREAT}, uint64_t{O_TRUNC},
                        kTemporaryFileFlag}) {
    filter.add(kRefuse, call, {SCMP_CMP(flagsArgument, SCMP_CMP_MASKED_EQ, flag, flag)});
  }
}

void refuseFileChanges(Filter& filter) {
  refuseOpeningFor(filter, SCMP_SYS(open), 1);
  refuseOpeningFor(filter, SCMP_SYS(openat), 2);
  filter.add(kMissing, SCMP_SYS(openat2));
  filter.add(kRefuse, {SCMP_SYS(creat),
                       SCMP_SYS(unlink),
                       SCMP_SYS(unlinkat),
                       SCMP_SYS(rename),
                       SCMP_SYS(renameat),
                       SCMP_SYS(renameat2),
                       SCMP_SYS(mkdir),
                       SCMP_SYS(mkdirat),
                       SCMP_SYS(rmdir),
                       SCMP_SYS(link),
                       SCMP_SYS(linkat),
                       SCMP_SYS(symlink),
                       SCMP_SYS(symlinkat),
                       SCMP_SYS(mknod),
                       SCMP_SYS(mknodat),
                       SCMP_SYS(chmod),
                       SCMP_SYS(fchmod),
                       SCMP_SYS(fchmodat),
                       kFchmodat2,
                       SCMP_SYS(chown),
                       SCMP_SYS(fchown),
                       SCMP_SYS(lchown),
                       SCMP_SYS(fchownat),
                       SCMP_SYS(truncate),
                       SCMP_SYS(ftruncate),
                       SCMP_SYS(fallocate),
                       SCMP_SYS(utime),
                       SCMP_SYS(utimes),
                       SCMP_SYS(futimesat),
                       SCMP_SYS(utimensat),
                       SCMP_SYS(setxattr),
                       SCMP_SYS(lsetxattr),
                       SCMP_SYS(fsetxattr),
                       kSetxattrat,
                       SCMP_SYS(removexattr),
                       SCMP_SYS(lremovexattr),
                       SCMP_SYS(fremovexattr),
                       kRemovexattrat,
                       kFileSetattr,
                       SCMP_SYS(copy_file_range),
                       SCMP_SYS(sendfile),
                       SCMP_SYS(splice),
                       SCMP_SYS(tee),
                       SCMP_SYS(vmsplice)});
}

// Writes only on the writable descriptors of those the process holds as it enters. What it opens
// from then on is its own: a file (for reading only), a pipe, an eventfd, a copy of a descriptor
// it has; writes on those change nothing outside it, and the sanitizers' runtime writes to pipes
// of its own to find out whether memory can be read.
void refuseOtherWrites(Filter& filter, std::initializer_list<int> writable) {
  rlimit limit{};
  const rlim_t most = ::getrlimit(RLIMIT_NOFILE, &limit) == 0 ? limit.rlim_cur : 1024;
  std::vector<uint64_t> held;
  for (int fd = 0; fd < static_cast<int>(std::min<rlim_t>(most, 65536)); ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 &&
        std::find(writable.begin(), writable.end(), fd) == writable.end()) {
      held.push_back(static_cast<uint64_t>(fd));
    }
  }
  for (int call : {SCMP_SYS(write), SCMP_SYS(pwrite64), SCMP_SYS(writev), SCMP_SYS(pwritev),
                   SCMP_SYS(pwritev2)}) {
    for (uint64_t fd : held) filter.add(kRefuse, call, {SCMP_A0(SCMP_CMP_MASKED_EQ, kLow32, fd)});
  }
}

void refuseReachingOthers(Filter& filter) {
  const auto self = static_cast<uint64_t>(::getpid());
  for (int call :
       {SCMP_SYS(kill), SCMP_SYS(tgkill), SCMP_SYS(rt_sigqueueinfo), SCMP_SYS(rt_tgsigqueueinfo)}) {
    filter.add(kKill, call, {SCMP_A0(SCMP_CMP_NE, self)});
  }
  // tkill names a thread by its id alone, which the filter cannot tie to this process; the C
  // library uses tgkill.
  filter.add(SCMP_ACT_ERRNO(EPERM), SCMP_SYS(tkill));
  filter.add(kKill, {SCMP_SYS(ptrace), SCMP_SYS(process_vm_readv), SCMP_SYS(process_vm_writev),
                     SCMP_SYS(pidfd_open), SCMP_SYS(pidfd_getfd), SCMP_SYS(pidfd_send_signal),
                     SCMP_SYS(kcmp)});
  filter.add(kKill,
             {SCMP_SYS(mount),           SCMP_SYS(umount2),       SCMP_SYS(fsopen),
              SCMP_SYS(fsconfig),        SCMP_SYS(fsmount),       SCMP_SYS(fspick),
              SCMP_SYS(move_mount),      SCMP_SYS(open_tree),     kOpenTreeAttr,
              SCMP_SYS(mount_setattr),   SCMP_SYS(pivot_root),    SCMP_SYS(chroot),
              SCMP_SYS(unshare),         SCMP_SYS(setns),         SCMP_SYS(init_module),
              SCMP_SYS(finit_module),    SCMP_SYS(delete_module), SCMP_SYS(kexec_load),
              SCMP_SYS(kexec_file_load), SCMP_SYS(reboot),        SCMP_SYS(swapon),
              SCMP_SYS(swapoff),         SCMP_SYS(acct),          SCMP_SYS(settimeofday),
              SCMP_SYS(clock_settime),   SCMP_SYS(clock_adjtime), SCMP_SYS(adjtimex),
              SCMP_SYS(sethostname),     SCMP_SYS(setdomainname), SCMP_SYS(iopl),
              SCMP_SYS(ioperm),          SCMP_SYS(quotactl),      SCMP_SYS(open_by_handle_at)});
  filter.add(SCMP_ACT_ERRNO(EPERM),
             {SCMP_SYS(bpf), SCMP_SYS(perf_event_open), SCMP_SYS(userfaultfd), SCMP_SYS(keyctl),
              SCMP_SYS(add_key), SCMP_SYS(request_key)});
  filter.add(kMissing,
             {SCMP_SYS(io_uring_setup), SCMP_SYS(io_uring_enter), SCMP_SYS(io_uring_register)});
  for (uint64_t request : {uint64_t{TIOCSTI}, uint64_t{TIOCLINUX}}) {
    filter.add(kKill, SCMP_SYS(ioctl), {SCMP_A1(SCMP_CMP_MASKED_EQ, kLow32, request)});
  }
}

}  // namespace

int enterReadOnlySandbox(std::initializer_list<int> writableDescriptors) {
  if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return errno;
  Filter filter;
  // A call made through another architecture's numbers (a 32-bit one) would pass a filter written
  // for this one's.
  filter.set(SCMP_FLTATR_ACT_BADARCH, kKill);
  refuseNetwork(filter);
  refuseNewProcesses(filter);
  refuseFileChanges(filter);
  refuseOtherWrites(filter, writableDescriptors);
  refuseReachingOthers(filter);
  return filter.load();
}

}  // namespace vantle::platform
