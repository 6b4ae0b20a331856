/* Times whole programs the way a user's shell would meet them, minus the shell: each run is a
 * posix_spawn and a waitpid, timed between the two on the monotonic clock, with standard input
 * from /dev/null and standard output and error thrown away. A shell's own fork of itself (0.3 to
 * over 1 ms, growing with its size) would be added to every side of a comparison and push every
 * ratio toward 1; this measures each program's own time, process creation included.
 *
 *   spawn_timer [-w WARMUP] RUNS PROGRAM [ARG...] [::: RUNS PROGRAM [ARG...]]...
 *
 * Each command, `:::` between them, has its own number of runs. The commands take turns run by
 * run, so that what else the machine does falls on all of them alike; one with fewer runs drops
 * out of the rounds when it has had its count. WARMUP rounds (1 by default) come first, uncounted.
 * PROGRAM is looked for in PATH. The exit status of a run is not judged (a search that finds
 * nothing may exit 1), but a program killed by a signal or one that cannot be started ends the
 * timing with exit status 1.
 *
 * Prints one line per command, in the order given: the median wall time in microseconds and the
 * median count of the run's minor page faults (its resource usage as waitpid's wait4 reports it).
 */
#define _GNU_SOURCE
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>

extern char** environ;

struct Command {
  char** argv; /* null-terminated, pointing into main's argv */
  long runs;
  double* times;
  long* faults;
};

static int parseCount(const char* text, long* count) {
  char* end = NULL;
  long value = strtol(text, &end, 10);
  if (end == text || *end != '\0' || value < 1 || value > 1000000) return 0;
  *count = value;
  return 1;
}

static int usage(void) {
  fputs("usage: spawn_timer [-w WARMUP] RUNS PROGRAM [ARG...] [::: RUNS PROGRAM [ARG...]]...\n",
        stderr);
  return 64;
}

static double now(void) {
  struct timespec at;
  clock_gettime(CLOCK_MONOTONIC, &at);
  return (double)at.tv_sec * 1e6 + (double)at.tv_nsec / 1e3;
}

/* Runs the command once; returns 0 and its time and faults, or -1 when it could not be started
 * or did not exit by itself. */
static int runOnce(char** argv, const posix_spawn_file_actions_t* actions, double* elapsed,
                   long* faults) {
  double started = now();
  pid_t pid = 0;
  int error = posix_spawnp(&pid, argv[0], actions, NULL, argv, environ);
  if (error != 0) {
    fprintf(stderr, "spawn_timer: %s: %s\n", argv[0], strerror(error));
    return -1;
  }
  int status = 0;
  struct rusage usage;
  if (wait4(pid, &status, 0, &usage) != pid) {
    perror("spawn_timer: wait4");
    return -1;
  }
  *elapsed = now() - started;
  *faults = usage.ru_minflt;
  if (!WIFEXITED(status)) {
    fprintf(stderr, "spawn_timer: %s ended by signal %d\n", argv[0], WTERMSIG(status));
    return -1;
  }
  return 0;
}

static int compareDoubles(const void* a, const void* b) {
  double x = *(const double*)a, y = *(const double*)b;
  return (x > y) - (x < y);
}

static int compareLongs(const void* a, const void* b) {
  long x = *(const long*)a, y = *(const long*)b;
  return (x > y) - (x < y);
}

/* The median of an odd count is its middle value; of an even count, the mean of the two
 * middle values. */
static double medianOfDoubles(double* values, long count) {
  qsort(values, (size_t)count, sizeof *values, compareDoubles);
  return count % 2 ? values[count / 2] : (values[count / 2 - 1] + values[count / 2]) / 2;
}

static double medianOfLongs(long* values, long count) {
  qsort(values, (size_t)count, sizeof *values, compareLongs);
  return count % 2 ? (double)values[count / 2]
                   : ((double)values[count / 2 - 1] + (double)values[count / 2]) / 2;
}

int main(int argc, char** argv) {
  long warmup = 1;
  int next = 1;
  if (next < argc && strcmp(argv[next], "-w") == 0) {
    if (next + 1 >= argc) return usage();
    char* end = NULL;
    warmup = strtol(argv[next + 1], &end, 10);
    if (end == argv[next + 1] || *end != '\0' || warmup < 0) return usage();
    next += 2;
  }

  /* Every ":::" becomes the end of the command before it. */
  struct Command* commands = calloc((size_t)argc, sizeof *commands);
  if (commands == NULL) return 1;
  int count = 0;
  while (next < argc) {
    struct Command* command = &commands[count++];
    if (!parseCount(argv[next], &command->runs) || next + 1 >= argc ||
        strcmp(argv[next + 1], ":::") == 0) {
      return usage();
    }
    command->argv = &argv[next + 1];
    next += 2;
    while (next < argc && strcmp(argv[next], ":::") != 0) ++next;
    if (next < argc) {
      argv[next] = NULL;
      if (++next >= argc) return usage();
    }
    command->times = calloc((size_t)command->runs, sizeof *command->times);
    command->faults = calloc((size_t)command->runs, sizeof *command->faults);
    if (command->times == NULL || command->faults == NULL) return 1;
  }
  if (count == 0) return usage();

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);

  long most = 0;
  for (int c = 0; c < count; ++c) most = commands[c].runs > most ? commands[c].runs : most;
  for (long round = -warmup; round < most; ++round) {
    for (int c = 0; c < count; ++c) {
      struct Command* command = &commands[c];
      if (round >= command->runs) continue;
      double elapsed = 0;
      long faults = 0;
      if (runOnce(command->argv, &actions, &elapsed, &faults) != 0) return 1;
      if (round < 0) continue;
      command->times[round] = elapsed;
      command->faults[round] = faults;
    }
  }
  for (int c = 0; c < count; ++c) {
    printf("%.1f %.1f\n", medianOfDoubles(commands[c].times, commands[c].runs),
           medianOfLongs(commands[c].faults, commands[c].runs));
  }
  return 0;
}
