/* The file-system limit for a tool that writes one file per code: nothing but
 * creating the files, and reading them back; and the work such a task cannot
 * avoid: creating the files and deflating their bytes for the archive.
 *
 *   fs_files write CODES OUTDIR SIZE THREADS [PER_FOLDER=10000]
 *       Every line of CODES becomes OUTDIR/<n>/<line>.png holding SIZE bytes
 *       (create, one write, close), n = 1, 2, ... with PER_FOLDER files each,
 *       shared out to THREADS threads in small batches.
 *   fs_files floor CODES OUTDIR SAMPLES THREADS [PER_FOLDER=10000]
 *       As write, but file i holds the bytes of sample i mod k (SAMPLES is a
 *       folder of k files, e.g. PNGs of a run), and each thread also deflates
 *       every file's bytes with libdeflate at level 5 with a compressor of its
 *       own: the unavoidable work of a task that writes and archives its
 *       images. Prints the files and the deflated bytes.
 *   fs_files read DIR THREADS
 *       Lists DIR's subfolders, then reads every file in them once (open, read
 *       to the end, close) on THREADS threads; prints the files and bytes read.
 *
 * Build: gcc -O2 -pthread fs_files.c -o fs_files -ldeflate */

#define _GNU_SOURCE
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <libdeflate.h>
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
  char **samples; /* floor: the sample files' bytes */
  size_t *sample_sizes;
  size_t sample_count;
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

static void *floor_writer(void *arg) {
  struct job *job = arg;
  char path[8192];
  struct libdeflate_compressor *c = libdeflate_alloc_compressor(5);
  size_t cap = 1 << 16;
  char *out = malloc(cap);
  unsigned long long deflated = 0;
  for (;;) {
    size_t first = atomic_fetch_add(&job->next, BATCH);
    if (first >= job->count) break;
    size_t last = first + BATCH < job->count ? first + BATCH : job->count;
    for (size_t i = first; i < last; ++i) {
      const char *data = job->samples[i % job->sample_count];
      size_t size = job->sample_sizes[i % job->sample_count];
      size_t bound = libdeflate_deflate_compress_bound(c, size);
      if (bound > cap) out = realloc(out, cap = bound);
      deflated += libdeflate_deflate_compress(c, data, size, out, cap);
      snprintf(path, sizeof path, "%s/%zu/%s.png", job->outdir, i / job->per_folder + 1, job->names[i]);
      int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
      if (fd < 0 || write(fd, data, size) != (ssize_t)size || close(fd) != 0) {
        perror(path);
        atomic_store(&job->failed, 1);
      }
    }
  }
  atomic_fetch_add(&job->bytes, deflated);
  free(out);
  libdeflate_free_compressor(c);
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

/* The files of a folder (not its subfolders), read whole. */
static void load_samples(struct job *job, const char *dir) {
  size_t cap = 64;
  job->samples = malloc(cap * sizeof *job->samples);
  job->sample_sizes = malloc(cap * sizeof *job->sample_sizes);
  DIR *in = opendir(dir);
  if (!in) die(dir);
  struct dirent *e;
  while ((e = readdir(in)) != NULL) {
    if (e->d_name[0] == '.') continue;
    char path[8192];
    snprintf(path, sizeof path, "%s/%s", dir, e->d_name);
    struct stat st;
    if (stat(path, &st) != 0 || !S_ISREG(st.st_mode)) continue;
    if (job->sample_count == cap) {
      cap *= 2;
      job->samples = realloc(job->samples, cap * sizeof *job->samples);
      job->sample_sizes = realloc(job->sample_sizes, cap * sizeof *job->sample_sizes);
    }
    job->samples[job->sample_count] = read_all(path, &job->sample_sizes[job->sample_count]);
    job->sample_count++;
  }
  closedir(in);
  if (job->sample_count == 0) {
    fprintf(stderr, "%s: no sample files\n", dir);
    exit(1);
  }
}

/* write and floor: the same files, of SIZE made-up bytes or of the samples. */
static int write_files(int argc, char **argv, int floor) {
  if (argc < 6) return 2;
  struct job job = {0};
  size_t size;
  char *buf = read_all(argv[2], &size);
  job.names = split_lines(buf, size, &job.count);
  job.outdir = argv[3];
  if (floor) {
    load_samples(&job, argv[4]);
  } else {
    job.size = (size_t)atol(argv[4]);
    char *data = malloc(job.size + 1);
    for (size_t i = 0; i < job.size; ++i) data[i] = (char)(i * 131u + 7u);
    job.data = data;
  }
  int threads = atoi(argv[5]);
  job.per_folder = argc > 6 ? (size_t)atol(argv[6]) : 10000;
  if (threads < 1 || job.per_folder < 1) return 2;
  make_folders(job.outdir, job.count, job.per_folder);
  int rc = run(&job, threads, floor ? floor_writer : writer);
  if (floor) printf("%zu files, %llu bytes deflated\n", job.count, (unsigned long long)atomic_load(&job.bytes));
  return rc;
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
  if (argc > 1 && strcmp(argv[1], "write") == 0) rc = write_files(argc, argv, 0);
  if (argc > 1 && strcmp(argv[1], "floor") == 0) rc = write_files(argc, argv, 1);
  if (argc > 1 && strcmp(argv[1], "read") == 0) rc = read_files(argc, argv);
  if (rc == 2)
    fprintf(stderr,
            "usage: fs_files write CODES OUTDIR SIZE THREADS [PER_FOLDER]\n"
            "       fs_files floor CODES OUTDIR SAMPLES THREADS [PER_FOLDER]\n"
            "       fs_files read DIR THREADS\n");
  return rc;
}
