// The client of the `vantle-extract` process, for the content indexer and for the app: the text of
// one file at a time, read by a sandboxed process of its own that may crash, hang or swell without
// harm to the caller.
//
// The process starts at the first read and serves the reads after it. A read waits for the reply
// no longer than the time allowed for one file and lets the process take no more memory than the
// limit for one file; past either, the process is killed (SIGKILL) and reaped, and the read fails
// with the reason. A process that dies while it reads (a crash, the address space limit), or
// answers with anything but one well-formed reply, fails the read too; the next read starts a
// fresh process. No read blocks for longer than the time allowed, and no process is left behind:
// a process that ends is always reaped, and the destructor ends the last one.
//
// One caller at a time: an Extractor is not to be used by two threads at once. The app holds a
// few for reads in parallel, one per reading thread.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "app/content/readers/document_reader.hpp"
#include "platform/deadline.hpp"
#include "platform/unique_fd.hpp"

namespace vantle::app::content {

struct ExtractorOptions {
  // The vantle-extract program; empty: extractorProgram().
  std::string program;
  // How long one file may take, reply included.
  double secondsPerFile = 20;
  // The memory one file may take: the process's resident size, watched while it reads, and (in
  // builds without the sanitizers) its address space, with room for the program itself.
  uint64_t memoryBytes = uint64_t{1} << 30;
  // Whether the process runs as idle work (platform/process_priority.hpp): the indexer's reads
  // are, the reads for a search that waits on them are not.
  bool idle = false;
  ReadLimits limits;
};

class Extractor {
 public:
  explicit Extractor(ExtractorOptions options = {});
  // Ends the process: it is told that no request follows, and killed when it does not end at
  // once.
  ~Extractor();
  Extractor(const Extractor&) = delete;
  Extractor& operator=(const Extractor&) = delete;

  // What the reader made of the file at `path`; a failure of the process, or of the exchange with
  // it, as a failed outcome with its reason (extract_reasons.hpp). Never throws but for memory.
  ReadOutcome read(const std::string& path);

  // The process that serves the reads now, or -1 when none runs.
  pid_t process() const { return pid_; }
  // The signal that ended the last process that ended, 0 when it exited, -1 when none has ended.
  int lastEndSignal() const { return lastEndSignal_; }

 private:
  enum class Wait { done, timedOut, tooMuchMemory, ended };

  bool start();
  // Ends the process: with `kill` at once, otherwise after the end of the requests.
  void stop(bool kill);
  // Waits up to `seconds` for the process to end and reaps it; false when it is still there.
  bool reap(double seconds);
  void reapStragglers();
  // Whether the process went away or left bytes on the channel that no request asked for.
  bool outOfStep();
  Wait send(const std::string& frame, const platform::Deadline& deadline);
  Wait receive(char* into, size_t size, const platform::Deadline& deadline);
  uint64_t residentBytes() const;
  ReadOutcome exchange(const std::string& request);
  ReadOutcome failure(const char* reason, bool kill);

  ExtractorOptions options_;
  pid_t pid_ = -1;
  platform::UniqueFd channel_;
  platform::UniqueFd residentSize_;  // /proc/PID/statm of the process
  int lastEndSignal_ = -1;
  int lastExitStatus_ = -1;
  // Processes killed but not yet reaped (one stuck in the kernel, on a network file system):
  // tried again at every read and at the end.
  std::vector<pid_t> stragglers_;
};

}  // namespace vantle::app::content
