/* The file-system limit for a tool that writes one file per code: nothing but
 * creating the files, and reading them back.
 *
 *   fs_files write CODES OUTDIR SIZE THREADS [PER_FOLDER=10000]
 *       Every line of CODES becomes OUTDIR/<n>/<line>.png holding SIZE bytes
 *       (create, one write, close), n = 1, 2, ... with PER_FOLDER files each,
 *       shared out to THREADS threads in small batches.
 *   fs_files read DIR THREADS
 *       Lists DIR's subfolders, then reads every file in them once (open, read
 *       to the end, close) on THREADS threads; prints the files and bytes read.
 *
 * Build: gcc -O2 -pthread fs_files.c -o fs_files */

#define _GNU_SOURCE
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "codes_file.h"

enum { BATCH = 64 };

struct job {
  char **names; /* write: the codes; read: the file paths */
  size_t count;
  const char *outdir;
  size_t per_folder;
  const char *data;
  size_t size;
  atomic_size_t next;
  atomic_ullong bytes;
  atomic_int failed;
};

static void *writer(void *arg) {
  struct job *job = arg;
  char path[8192];
  for (;;) {
    size_t first = atomic_fetch_add(&job->next, BATCH);
    if (first >= job->count) break;
    size_t last = first + BATCH < job->count ? first + BATCH : job->count;
    for (size_t i = first; i < last; ++i) {
      snprintf(path, sizeof path, "%s/%zu/%s.png", job->outdir, i / job->per_folder + 1, job->names[i]);
      int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
      if (fd < 0 || write(fd, job->data, job->size) != (ssize_t)job->size || close(fd) != 0) {
        perror(path);
        atomic_store(&job->failed, 1);
      }
    }
  }
  return NULL;
}

static void *reader(void *arg) {
  struct job *job = arg;
  static __thread char buf[1 << 16];
  for (;;) {
    size_t first = atomic_fetch_add(&job->next, BATCH);
    if (first >= job->count) break;
    size_t last = first + BATCH < job->count ? first + BATCH : job->count;
    for (size_t i = first; i < last; ++i) {
      int fd = open(job->names[i], O_RDONLY | O_CLOEXEC);
      if (fd < 0) {
        perror(job->names[i]);
        atomic_store(&job->failed, 1);
        continue;
      }
      ssize_t n;
      unsigned long long total = 0;
      while ((n = read(fd, buf, sizeof buf)) > 0) total += (unsigned long long)n;
      if (n < 0) atomic_store(&job->failed, 1);
      close(fd);
      atomic_fetch_add(&job->bytes, total);
    }
  }
  return NULL;
}

static int run(struct job *job, int threads, void *(*fn)(void *)) {
  pthread_t *tids = malloc((size_t)threads * sizeof *tids);
  for (int t = 0; t < threads; ++t) pthread_create(&tids[t], NULL, fn, job);
  for (int t = 0; t < threads; ++t) pthread_join(tids[t], NULL);
  free(tids);
  return atomic_load(&job->failed) ? 1 : 0;
}

static int write_files(int argc, char **argv) {
  if (argc < 6) return 2;
  struct job job = {0};
  size_t size;
  char *buf = read_all(argv[2], &size);
  job.names = split_lines(buf, size, &job.count);
  job.outdir = argv[3];
  job.size = (size_t)atol(argv[4]);
  int threads = atoi(argv[5]);
  job.per_folder = argc > 6 ? (size_t)atol(argv[6]) : 10000;
  if (threads < 1 || job.per_folder < 1) return 2;
  char *data = malloc(job.size + 1);
  for (size_t i = 0; i < job.size; ++i) data[i] = (char)(i * 131u + 7u);
  job.data = data;
  make_folders(job.outdir, job.count, job.per_folder);
  return run(&job, threads, writer);
}

static int read_files(int argc, char **argv) {
  if (argc < 4) return 2;
  int threads = atoi(argv[3]);
  if (threads < 1) return 2;
  struct job job = {0};
  size_t cap = 1 << 16;
  job.names = malloc(cap * sizeof *job.names);
  DIR *top = opendir(argv[2]);
  if (!top) die(argv[2]);
  struct dirent *d;
  while ((d = readdir(top)) != NULL) {
    if (d->d_name[0] == '.') continue;
    char sub[4096];
    snprintf(sub, sizeof sub, "%s/%s", argv[2], d->d_name);
    DIR *in = opendir(sub);
    if (!in) continue;
    struct dirent *e;
    while ((e = readdir(in)) != NULL) {
      if (e->d_name[0] == '.' && (e->d_name[1] == 0 || (e->d_name[1] == '.' && e->d_name[2] == 0))) continue;
      if (job.count == cap) job.names = realloc(job.names, (cap *= 2) * sizeof *job.names);
      size_t n = strlen(sub) + strlen(e->d_name) + 2;
      job.names[job.count] = malloc(n);
      snprintf(job.names[job.count++], n, "%s/%s", sub, e->d_name);
    }
    closedir(in);
  }
  closedir(top);
  int rc = run(&job, threads, reader);
  printf("%zu files, %llu bytes\n", job.count, (unsigned long long)atomic_load(&job.bytes));
  return rc;
}

int main(int argc, char **argv) {
  int rc = 2;
  if (argc > 1 && strcmp(argv[1], "write") == 0) rc = write_files(argc, argv);
  if (argc > 1 && strcmp(argv[1], "read") == 0) rc = read_files(argc, argv);
  if (rc == 2)
    fprintf(stderr,
            "usage: fs_files write CODES OUTDIR SIZE THREADS [PER_FOLDER]\n"
            "       fs_files read DIR THREADS\n");
  return rc;
}
