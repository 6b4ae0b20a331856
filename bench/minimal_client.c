/* The least a client can do for `vantle status`: one framed request over the app's socket, the
 * reply read whole and printed. It links nothing but libc, so it shows what the exchange itself
 * costs, next to which the tool's own start-up is measured. */
#include <arpa/inet.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

static int readAll(int fd, char* buffer, size_t size) {
  size_t got = 0;
  while (got < size) {
    ssize_t n = read(fd, buffer + got, size - got);
    if (n <= 0) return -1;
    got += (size_t)n;
  }
  return 0;
}

int main(void) {
  const char* runtime = getenv("XDG_RUNTIME_DIR");
  if (runtime == NULL) return 2;
  struct sockaddr_un address = {.sun_family = AF_UNIX};
  snprintf(address.sun_path, sizeof address.sun_path, "%s/com.quietforge.Vantle.cli", runtime);
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  if (fd < 0 || connect(fd, (struct sockaddr*)&address, sizeof address) != 0) return 1;

  static const char body[] = "{\"command\":\"status\"}";
  char frame[8 + sizeof body];
  uint32_t id = htonl(1), length = htonl(sizeof body - 1);
  memcpy(frame, &id, 4);
  memcpy(frame + 4, &length, 4);
  memcpy(frame + 8, body, sizeof body - 1);
  if (write(fd, frame, 8 + sizeof body - 1) < 0) return 1;

  char header[8];
  if (readAll(fd, header, 8) != 0) return 1;
  memcpy(&length, header + 4, 4);
  length = ntohl(length);
  if (length > 1 << 20) return 1;
  char* reply = malloc(length + 1);
  if (reply == NULL || readAll(fd, reply, length) != 0) return 1;
  reply[length] = '\n';
  fwrite(reply, 1, length + 1, stdout);
  free(reply);
  close(fd);
  return 0;
}
