/* What both benchmark peers (fs_files.c, qrencode_png.c) do alike: read the
 * code file, split it into lines, and make the numbered output folders. */
#ifndef QRBATCH_BENCH_CODES_FILE_H
#define QRBATCH_BENCH_CODES_FILE_H

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

static void die(const char *what) {
  perror(what);
  exit(1);
}

static char *read_all(const char *path, size_t *size) {
  FILE *f = fopen(path, "rb");
  if (!f) die(path);
  size_t cap = 1 << 20, n = 0;
  char *buf = malloc(cap);
  for (;;) {
    if (n == cap) buf = realloc(buf, cap *= 2);
    size_t got = fread(buf + n, 1, cap - n, f);
    if (got == 0) break;
    n += got;
  }
  fclose(f);
  buf = realloc(buf, n + 1);
  buf[n] = 0;
  *size = n;
  return buf;
}

/* Splits the buffer into lines in place ("\n" or "\r\n"). */
static char **split_lines(char *buf, size_t size, size_t *count) {
  size_t cap = 1024, n = 0;
  char **lines = malloc(cap * sizeof *lines);
  char *p = buf, *end = buf + size;
  while (p < end) {
    char *nl = memchr(p, '\n', (size_t)(end - p));
    char *stop = nl ? nl : end;
    if (stop > p && stop[-1] == '\r') stop[-1] = 0;
    *stop = 0;
    if (n == cap) lines = realloc(lines, (cap *= 2) * sizeof *lines);
    lines[n++] = p;
    p = stop + 1;
  }
  *count = n;
  return lines;
}

/* OUTDIR and its subfolders 1, 2, ... for count files, per_folder each. */
static void make_folders(const char *outdir, size_t count, size_t per_folder) {
  char dir[4096];
  if (mkdir(outdir, 0755) != 0 && errno != EEXIST) die(outdir);
  for (size_t n = 1; (n - 1) * per_folder < count; ++n) {
    snprintf(dir, sizeof dir, "%s/%zu", outdir, n);
    if (mkdir(dir, 0755) != 0 && errno != EEXIST) die(dir);
  }
}

#endif
