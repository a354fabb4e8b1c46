/* The peer of qrbatch's generation phase: a plain C loop over Debian's
 * libqrencode and libpng writing one PNG per code, the way anyone would write
 * it with those libraries.
 *
 *   qrencode_png write CODES PREFIX OUTDIR THREADS [PER_FOLDER=10000]
 *       Every line of CODES becomes OUTDIR/<n>/<line>.png showing PREFIX + line
 *       (level L, 8 px per module, 4-module margin, 1-bit greyscale, libpng's
 *       default compression), n = 1, 2, ... with PER_FOLDER files each. The
 *       lines are shared out to THREADS threads in small batches.
 *   qrencode_png recode FILE...
 *       Reads each PNG (any 1-bit greyscale file) and writes the same image
 *       again with libpng's default settings into memory; prints the summed
 *       sizes of the given files and of the rewritten ones.
 *
 * Build: gcc -O2 -pthread qrencode_png.c -lqrencode -lpng -o qrencode_png */

#include <errno.h>
#include <png.h>
#include <pthread.h>
#include <qrencode.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include "codes_file.h"

enum { SCALE = 8, MARGIN = 4, BATCH = 64 };

struct job {
  char **lines;
  size_t count;
  const char *prefix;
  const char *outdir;
  size_t per_folder;
  atomic_size_t next;
  atomic_int failed;
};

static int write_png(const char *path, const QRcode *qr) {
  FILE *f = fopen(path, "wb");
  if (!f) return -1;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, NULL, NULL, NULL);
  png_infop info = png_create_info_struct(png);
  const int side = (qr->width + 2 * MARGIN) * SCALE;
  const size_t row_bytes = ((size_t)side + 7) / 8;
  unsigned char *row = malloc(row_bytes);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    free(row);
    fclose(f);
    return -1;
  }
  png_init_io(png, f);
  png_set_IHDR(png, info, (png_uint_32)side, (png_uint_32)side, 1, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  /* Bit 1 is light: the margin rows are all ones. */
  memset(row, 0xFF, row_bytes);
  for (int y = 0; y < MARGIN * SCALE; ++y) png_write_row(png, row);
  for (int my = 0; my < qr->width; ++my) {
    memset(row, 0xFF, row_bytes);
    for (int mx = 0; mx < qr->width; ++mx) {
      if (!(qr->data[my * qr->width + mx] & 1)) continue;
      for (int px = (mx + MARGIN) * SCALE, stop = px + SCALE; px < stop; ++px)
        row[px >> 3] &= (unsigned char)~(0x80u >> (px & 7));
    }
    for (int y = 0; y < SCALE; ++y) png_write_row(png, row);
  }
  memset(row, 0xFF, row_bytes);
  for (int y = 0; y < MARGIN * SCALE; ++y) png_write_row(png, row);
  png_write_end(png, NULL);
  png_destroy_write_struct(&png, &info);
  free(row);
  return fclose(f) == 0 ? 0 : -1;
}

static void *worker(void *arg) {
  struct job *job = arg;
  size_t cap = 256;
  char *text = malloc(cap);
  char *path = malloc(cap);
  for (;;) {
    size_t first = atomic_fetch_add(&job->next, BATCH);
    if (first >= job->count) break;
    size_t last = first + BATCH < job->count ? first + BATCH : job->count;
    for (size_t i = first; i < last; ++i) {
      size_t need = strlen(job->prefix) + strlen(job->lines[i]) + strlen(job->outdir) + 32;
      if (need > cap) {
        cap = need;
        text = realloc(text, cap);
        path = realloc(path, cap);
      }
      snprintf(text, cap, "%s%s", job->prefix, job->lines[i]);
      snprintf(path, cap, "%s/%zu/%s.png", job->outdir, i / job->per_folder + 1, job->lines[i]);
      QRcode *qr = QRcode_encodeString(text, 0, QR_ECLEVEL_L, QR_MODE_8, 1);
      if (!qr || write_png(path, qr) != 0) {
        fprintf(stderr, "failed: %s\n", path);
        atomic_store(&job->failed, 1);
      }
      QRcode_free(qr);
    }
  }
  free(text);
  free(path);
  return NULL;
}

static int write_all(int argc, char **argv) {
  if (argc < 6) return 2;
  struct job job = {0};
  size_t size;
  char *buf = read_all(argv[2], &size);
  job.lines = split_lines(buf, size, &job.count);
  job.prefix = argv[3];
  job.outdir = argv[4];
  int threads = atoi(argv[5]);
  job.per_folder = argc > 6 ? (size_t)atol(argv[6]) : 10000;
  if (threads < 1 || job.per_folder < 1) return 2;
  make_folders(job.outdir, job.count, job.per_folder);
  pthread_t *tids = malloc((size_t)threads * sizeof *tids);
  for (int t = 0; t < threads; ++t) pthread_create(&tids[t], NULL, worker, &job);
  for (int t = 0; t < threads; ++t) pthread_join(tids[t], NULL);
  return atomic_load(&job.failed) ? 1 : 0;
}

struct mem {
  size_t size;
};

static void count_bytes(png_structp png, png_bytep data, png_size_t n) {
  (void)data;
  ((struct mem *)png_get_io_ptr(png))->size += n;
}

static void no_flush(png_structp png) { (void)png; }

/* The size libpng at its default settings gives the image of one PNG file,
 * or 0 when the file cannot be read. */
static size_t recode_one(const char *path) {
  FILE *f = fopen(path, "rb");
  if (!f) return 0;
  png_structp rd = png_create_read_struct(PNG_LIBPNG_VER_STRING, NULL, NULL, NULL);
  png_infop rinfo = png_create_info_struct(rd);
  png_structp wr = png_create_write_struct(PNG_LIBPNG_VER_STRING, NULL, NULL, NULL);
  png_infop winfo = png_create_info_struct(wr);
  struct mem out = {0};
  if (setjmp(png_jmpbuf(rd)) || setjmp(png_jmpbuf(wr))) {
    out.size = 0;
  } else {
    png_init_io(rd, f);
    png_read_png(rd, rinfo, PNG_TRANSFORM_IDENTITY, NULL);
    png_uint_32 w, h;
    int depth, color;
    png_get_IHDR(rd, rinfo, &w, &h, &depth, &color, NULL, NULL, NULL);
    png_set_write_fn(wr, &out, count_bytes, no_flush);
    png_set_IHDR(wr, winfo, w, h, depth, color, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(wr, winfo);
    png_write_image(wr, png_get_rows(rd, rinfo));
    png_write_end(wr, NULL);
  }
  png_destroy_write_struct(&wr, &winfo);
  png_destroy_read_struct(&rd, &rinfo, NULL);
  fclose(f);
  return out.size;
}

static int recode(int argc, char **argv) {
  unsigned long long given = 0, rewritten = 0;
  for (int a = 2; a < argc; ++a) {
    struct stat st;
    size_t size = recode_one(argv[a]);
    if (size == 0 || stat(argv[a], &st) != 0) {
      fprintf(stderr, "cannot read %s\n", argv[a]);
      return 1;
    }
    given += (unsigned long long)st.st_size;
    rewritten += size;
  }
  printf("%d files: %llu bytes as given, %llu bytes rewritten by libpng\n", argc - 2, given, rewritten);
  return 0;
}

int main(int argc, char **argv) {
  int rc = 2;
  if (argc > 1 && strcmp(argv[1], "write") == 0) rc = write_all(argc, argv);
  if (argc > 1 && strcmp(argv[1], "recode") == 0) rc = recode(argc, argv);
  if (rc == 2)
    fprintf(stderr,
            "usage: qrencode_png write CODES PREFIX OUTDIR THREADS [PER_FOLDER]\n"
            "       qrencode_png recode FILE...\n");
  return rc;
}
