/* A source file that is still being written, as a producer on a share
 * writes it: an LD_PRELOAD library for Linux with which the end-to-end tests
 * hold a run at a chosen moment of its scan and feed it lines.
 *
 *   HELD_FILE=PATH       a read() of the regular file at PATH (the same
 *                        device and inode) that meets its end waits until the
 *                        file grows, and returns the new bytes
 *   HELD_FILE_DONE=PATH  once a file exists at this path, the end of the held
 *                        file is its end (the waiting read returns 0)
 *
 * The waiting thread polls every 5 ms and uses no processor time meanwhile.
 * Unset: reads are left alone. Built by tests/e2e/CMakeLists.txt. */

#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

static int isHeld(int fd, const char *held) {
  struct stat opened, named;
  return fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && stat(held, &named) == 0 &&
         opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

ssize_t read(int fd, void *buf, size_t count) {
  static ssize_t (*real)(int, void *, size_t);
  if (!real) real = dlsym(RTLD_NEXT, "read");
  const char *held = getenv("HELD_FILE");
  const char *done = getenv("HELD_FILE_DONE");
  if (!held || !done || count == 0 || !isHeld(fd, held)) return real(fd, buf, count);
  for (;;) {
    ssize_t n = real(fd, buf, count);
    if (n != 0) return n;
    /* Bytes written before the marker was made are read before the end. */
    if (access(done, F_OK) == 0) return real(fd, buf, count);
    struct timespec pause = {0, 5 * 1000 * 1000};
    nanosleep(&pause, NULL);
  }
}
