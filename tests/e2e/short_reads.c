/* Storage whose reads stop short, as a network share or a filter driver may
 * deliver a regular file: an LD_PRELOAD library for Linux.
 *
 *   SHORT_READ_BYTES=N  every read() of a regular file returns at most N
 *                       bytes (N not a multiple of the page size shows a
 *                       reader that takes a short read for the file's end)
 *
 * Unset or 0: reads are left alone. Built by tests/e2e/CMakeLists.txt. */

#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

static long limit = -1;

ssize_t read(int fd, void *buf, size_t count) {
  static ssize_t (*real)(int, void *, size_t);
  if (!real) real = dlsym(RTLD_NEXT, "read");
  if (limit < 0) {
    const char *v = getenv("SHORT_READ_BYTES");
    limit = v ? atol(v) : 0;
  }
  struct stat st;
  if (limit > 0 && count > (size_t)limit && fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) count = (size_t)limit;
  return real(fd, buf, count);
}
