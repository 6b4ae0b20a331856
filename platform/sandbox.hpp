// A process that reads untrusted files and must not be able to do anything else: it reads, and
// writes only its answers.
//
// The sandbox is a seccomp filter, entered once and kept for the rest of the process's life (with
// no_new_privs, so nothing it runs could gain privileges either). Every system call is allowed but
// those that would reach beyond reading:
//
// - the network: no socket of any family is created, none is bound, connected or sent on;
// - new processes: fork, vfork, execve, execveat, and clone without CLONE_THREAD (threads are
//   allowed; clone3 hides its flags from the filter, so it is refused with ENOSYS, on which the C
//   library falls back to clone);
// - changes to files: open, openat and creat with any flag that writes, creates or truncates, and
//   openat2 (whose flags the filter cannot see: ENOSYS, and the C library's callers use openat);
//   unlink, rename, mkdir, rmdir, link, symlink, mknod, chmod, chown, truncate, fallocate, the
//   times and the extended attributes, in all their variants; writes of any kind on the
//   descriptors the process holds as it enters, but the writable ones (what it opens inside can
//   only be a file for reading or a pipe of its own);
// - other processes: ptrace, signals to any process but this one, reading or writing another's
//   memory; mounts, namespaces, chroot, modules, the system's clock, keyrings, io_uring (whose
//   operations seccomp never sees), and faking input into the terminal (TIOCSTI).
//
// What a library may try in good faith (opening a file for writing, a socket to ask a name
// service, a hint of io_uring) fails with an errno, so it fails gracefully. What only an attack
// would do (starting a program, tracing, signalling another process, mounting) ends the process
// with SIGSYS at once.
//
// Known limits: the filter lists what it refuses, so a system call newer than the list is allowed;
// the list holds those that change files up to Linux 6.17.
#pragma once

#include <initializer_list>

namespace vantle::platform {

// Enters the sandbox, allowing writes, of the descriptors open now, only on `writableDescriptors`
// (say, the reply channel and standard error). A process that holds descriptors it does not know
// of closes them first: a write refused on a number that a pipe of its own takes later is refused
// there too. Returns 0, or the errno of what failed (the kernel without seccomp, for one);
// the process is then outside the sandbox and must not go on as if it were in.
int enterReadOnlySandbox(std::initializer_list<int> writableDescriptors);

}  // namespace vantle::platform
