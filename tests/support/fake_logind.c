/* A stand-in for logind on a private system bus, for tests of the idle time: it starts a
 * dbus-daemon of its own on FOLDER/system_bus_socket, serves the Session interface's IdleHint and
 * IdleSinceHint at the "auto" session's path, prints "listening" once both are ready, and serves
 * until it is killed (the daemon goes with it). A client finds the bus through
 * DBUS_SYSTEM_BUS_ADDRESS=unix:path=FOLDER/system_bus_socket.
 *
 *   vantle-fake-logind FOLDER idle SECONDS    idle since SECONDS ago
 *   vantle-fake-logind FOLDER active          not idle
 */
#include <fcntl.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <systemd/sd-bus.h>
#include <time.h>
#include <unistd.h>

static int idleHint = 0;
static uint64_t idleSinceMicros = 0;

static int getIdleHint(sd_bus* bus, const char* path, const char* interface, const char* property,
                       sd_bus_message* reply, void* data, sd_bus_error* error) {
  (void)bus, (void)path, (void)interface, (void)property, (void)data, (void)error;
  return sd_bus_message_append(reply, "b", idleHint);
}

static int getIdleSince(sd_bus* bus, const char* path, const char* interface, const char* property,
                        sd_bus_message* reply, void* data, sd_bus_error* error) {
  (void)bus, (void)path, (void)interface, (void)property, (void)data, (void)error;
  return sd_bus_message_append(reply, "t", idleSinceMicros);
}

static const sd_bus_vtable kSession[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_PROPERTY("IdleHint", "b", getIdleHint, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("IdleSinceHint", "t", getIdleSince, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_VTABLE_END};

static int fail(const char* what, int error) {
  fprintf(stderr, "vantle-fake-logind: %s: %s\n", what, strerror(error < 0 ? -error : error));
  return 1;
}

/* Starts the daemon and returns the bus's address, which it prints once it listens. */
static int startDaemon(const char* folder, char* address, size_t size) {
  char config[4096], configPath[4096];
  snprintf(configPath, sizeof configPath, "%s/bus.conf", folder);
  snprintf(config, sizeof config,
           "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
           " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
           "<busconfig>\n"
           "  <type>vantle-test</type>\n"
           "  <listen>unix:path=%s/system_bus_socket</listen>\n"
           "  <auth>EXTERNAL</auth>\n"
           "  <policy context=\"default\">\n"
           "    <allow send_destination=\"*\"/>\n"
           "    <allow receive_sender=\"*\"/>\n"
           "    <allow own=\"*\"/>\n"
           "  </policy>\n"
           "</busconfig>\n",
           folder);
  FILE* file = fopen(configPath, "w");
  if (file == NULL || fputs(config, file) < 0 || fclose(file) != 0) return -1;

  int fds[2];
  if (pipe(fds) != 0) return -1;
  pid_t parent = getpid();
  pid_t child = fork();
  if (child < 0) return -1;
  if (child == 0) {
    /* The daemon ends with this program, however it ends. */
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(1);
    close(fds[0]);
    /* Standard output is how this program says it is ready, and that pipe is ours alone. */
    int null = open("/dev/null", O_WRONLY);
    if (null < 0 || dup2(null, STDOUT_FILENO) < 0) _exit(1);
    char configOption[4200], printOption[64];
    snprintf(configOption, sizeof configOption, "--config-file=%s", configPath);
    snprintf(printOption, sizeof printOption, "--print-address=%d", fds[1]);
    execl("/usr/bin/dbus-daemon", "dbus-daemon", "--nofork", "--nopidfile", configOption,
          printOption, (char*)NULL);
    perror("vantle-fake-logind: /usr/bin/dbus-daemon");
    _exit(127);
  }
  close(fds[1]);
  size_t used = 0;
  for (;;) {
    ssize_t n = read(fds[0], address + used, size - 1 - used);
    if (n <= 0) break;
    used += (size_t)n;
    if (memchr(address, '\n', used) != NULL || used == size - 1) break;
  }
  close(fds[0]);
  address[used] = '\0';
  char* end = strchr(address, '\n');
  if (end == NULL) return -1;
  *end = '\0';
  return 0;
}

int main(int argc, char** argv) {
  int idle = argc == 4 && strcmp(argv[2], "idle") == 0;
  if (!idle && !(argc == 3 && strcmp(argv[2], "active") == 0)) {
    fprintf(stderr, "usage: vantle-fake-logind FOLDER (idle SECONDS | active)\n");
    return 64;
  }
  if (idle) {
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    idleHint = 1;
    idleSinceMicros = (uint64_t)now.tv_sec * 1000000u - strtoull(argv[3], NULL, 10) * 1000000u;
  }

  char address[4096];
  if (startDaemon(argv[1], address, sizeof address) != 0) {
    fprintf(stderr, "vantle-fake-logind: the bus daemon did not start\n");
    return 1;
  }
  sd_bus* bus = NULL;
  int r = sd_bus_new(&bus);
  if (r < 0) return fail("sd_bus_new", r);
  if ((r = sd_bus_set_address(bus, address)) < 0) return fail("sd_bus_set_address", r);
  if ((r = sd_bus_set_bus_client(bus, 1)) < 0) return fail("sd_bus_set_bus_client", r);
  if ((r = sd_bus_start(bus)) < 0) return fail("sd_bus_start", r);
  r = sd_bus_add_object_vtable(bus, NULL, "/org/freedesktop/login1/session/auto",
                               "org.freedesktop.login1.Session", kSession, NULL);
  if (r < 0) return fail("sd_bus_add_object_vtable", r);
  if ((r = sd_bus_request_name(bus, "org.freedesktop.login1", 0)) < 0) {
    return fail("sd_bus_request_name", r);
  }
  printf("listening\n");
  fflush(stdout);
  for (;;) {
    r = sd_bus_process(bus, NULL);
    if (r < 0) return fail("sd_bus_process", r);
    if (r > 0) continue;
    r = sd_bus_wait(bus, UINT64_MAX);
    if (r < 0) return fail("sd_bus_wait", r);
  }
}
