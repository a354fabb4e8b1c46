/* Storage that makes file calls wait, as on Windows with real-time antivirus
 * (every new file is scanned when it is closed) or on a network share (a round
 * trip per open): an LD_PRELOAD library for Linux that sleeps in some calls.
 *
 *   DELAY_CLOSE_US=N   every close() of a descriptor that was opened with
 *                      O_CREAT sleeps N microseconds before closing
 *   DELAY_OPEN_US=N    every open()/openat() of an existing file (no O_CREAT,
 *                      not a folder) sleeps N microseconds before opening
 *   DELAY_UNLINK_US=N  every unlink()/unlinkat() of a file (not a folder)
 *                      sleeps N microseconds before removing it
 *
 * The sleeping thread uses no processor time, like a thread waiting for the
 * scanner or the server. Unset or 0: no delay.
 *
 * Build: gcc -O2 -shared -fPIC delay_io.c -o libdelay_io.so -ldl
 * Use:   DELAY_CLOSE_US=1000 LD_PRELOAD=$PWD/libdelay_io.so qrbatch ... */

#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdatomic.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

enum { MAX_FD = 1 << 20 };

static atomic_uchar created[MAX_FD]; /* descriptor was opened with O_CREAT */
static long close_us = -1, open_us = -1, unlink_us = -1;

static long env_us(const char *name) {
  const char *v = getenv(name);
  return v ? atol(v) : 0;
}

static void settings(void) {
  if (close_us < 0) {
    close_us = env_us("DELAY_CLOSE_US");
    open_us = env_us("DELAY_OPEN_US");
    unlink_us = env_us("DELAY_UNLINK_US");
  }
}

static void pause_us(long us) {
  if (us <= 0) return;
  struct timespec ts = {us / 1000000, (us % 1000000) * 1000};
  while (nanosleep(&ts, &ts) != 0) {
  }
}

static int opened(int fd, int flags) {
  if (fd >= 0 && fd < MAX_FD) atomic_store(&created[fd], (flags & O_CREAT) != 0);
  return fd;
}

static void before_open(int flags) {
  settings();
  if (!(flags & (O_CREAT | O_DIRECTORY))) pause_us(open_us);
}

#define OPEN_AT(name, real_args, call_args)    \
  int name real_args {                         \
    static int(*real) real_args;               \
    if (!real) real = dlsym(RTLD_NEXT, #name); \
    mode_t mode = 0;                           \
    if (flags & (O_CREAT | __O_TMPFILE)) {     \
      va_list ap;                              \
      va_start(ap, flags);                     \
      mode = va_arg(ap, mode_t);               \
      va_end(ap);                              \
    }                                          \
    before_open(flags);                        \
    return opened(real call_args, flags);      \
  }

OPEN_AT(open, (const char *path, int flags, ...), (path, flags, mode))
OPEN_AT(open64, (const char *path, int flags, ...), (path, flags, mode))
OPEN_AT(openat, (int dirfd, const char *path, int flags, ...), (dirfd, path, flags, mode))
OPEN_AT(openat64, (int dirfd, const char *path, int flags, ...), (dirfd, path, flags, mode))

int close(int fd) {
  static int (*real)(int);
  if (!real) real = dlsym(RTLD_NEXT, "close");
  settings();
  if (fd >= 0 && fd < MAX_FD && atomic_exchange(&created[fd], 0)) pause_us(close_us);
  return real(fd);
}

int unlink(const char *path) {
  static int (*real)(const char *);
  if (!real) real = dlsym(RTLD_NEXT, "unlink");
  settings();
  pause_us(unlink_us);
  return real(path);
}

int unlinkat(int dirfd, const char *path, int flags) {
  static int (*real)(int, const char *, int);
  if (!real) real = dlsym(RTLD_NEXT, "unlinkat");
  settings();
  if (!(flags & AT_REMOVEDIR)) pause_us(unlink_us);
  return real(dirfd, path, flags);
}
