// png::WriteQrPng beside two other ways to write the same image:
//   Plain:  the same file layout, but every distinct scanline as literals and
//           only the repeats of a scanline as copies (one scanline back);
//   Libpng: libpng 1.6 at its default settings (zlib level 6, adaptive
//           filters), without the tEXt chunk.
// Each iteration writes one whole file into a reused buffer; the counter
// "bytes" is the file size.
//
//   png_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true

#include "formats/deflate/deflate.hpp"
#include "formats/png/fixed_huffman.hpp"
#include "formats/png/png.hpp"
#include "formats/png/qr_lines.hpp"

#include <benchmark/benchmark.h>
#include <png.h>
#include <qrcodegen.hpp>

#include <cstring>
#include <string>
#include <vector>

namespace {

using qrcodegen::QrCode;
using qrcodegen::QrSegment;

// Modules are stored row by row, modules[y * size + x], nonzero for dark. The quiet margin is not
// stored; each writer adds its own four modules on every side.
struct Grid {
  int size = 0;
  int version = 0;
  std::vector<uint8_t> modules;
};

// Byte-mode symbols at level L, mask 0: a typical prefix and code (version
// 1), 30 letters (version 2), 1000 bytes (version 22) and 2900 (version 40).
Grid makeGrid(int which) {
  std::string text;
  switch (which) {
    case 0: text = "p-A0012345"; break;
    case 1: text = "abcdefghijklmnopqrstuvwxyzabcd"; break;
    default: {
      size_t n = which == 2 ? 1000 : 2900;
      // A fixed seed and wrapping 32-bit arithmetic give the same text on every run, so file sizes
      // stay comparable. The characters run from '!' to 'z' (33 + 89 = 122).
      uint32_t x = 12345;
      for (size_t i = 0; i < n; ++i) {
        x = x * 1103515245u + 12345u;
        text += static_cast<char>('!' + (x >> 16) % 90);
      }
    }
  }
  // The last argument keeps the encoder from raising the error correction level when the version
  // has room to spare, and the fixed mask 0 skips the search for the best one.
  QrCode code = QrCode::encodeSegments({QrSegment::makeBytes(std::vector<uint8_t>(text.begin(), text.end()))},
                                       QrCode::Ecc::LOW, 1, 40, 0, false);
  Grid g;
  g.size = code.getSize();
  g.version = code.getVersion();
  g.modules.resize(static_cast<size_t>(g.size * g.size));
  for (int y = 0; y < g.size; ++y)
    for (int x = 0; x < g.size; ++x) g.modules[static_cast<size_t>(y * g.size + x)] = code.getModule(x, y);
  return g;
}

// ---- the plain scheme -------------------------------------------------------

void putU32(std::string& out, uint32_t v) {
  for (int k = 3; k >= 0; --k) out.push_back(static_cast<char>(v >> (8 * k)));
}

// The CRC covers type and data but not the length, hence n + 4 bytes from at. An offset is kept,
// not a pointer, because the appends may reallocate the string.
void putChunk(std::string& out, const char* type, const uint8_t* data, size_t n) {
  putU32(out, static_cast<uint32_t>(n));
  size_t at = out.size();
  out.append(type, 4);
  out.append(reinterpret_cast<const char*>(data), n);
  putU32(out, deflate_codec::Crc32(0, out.data() + at, n + 4));
}

// Emits total bytes as deflate matches, each 3 to 258 long. total must be 0 or at least 3. A
// distance shorter than the match is fine: the copy overlaps itself and repeats the scanline.
void copy(png::LsbBitWriter& w, uint32_t total, uint32_t distance) {
  namespace fh = png::fixed_huffman;
  while (total > 0) {
    uint32_t n = total < 258 ? total : 258;
    // Never leave a rest of 1 or 2, which no match can encode: for 260, 258 would leave 2, so 257
    // goes first and 3 remain.
    if (total - n > 0 && total - n < 3) n = total - 3;
    w.Put(fh::LENGTH_CODES[n]);
    w.Put(fh::Distance(distance));
    w.Flush();
    total -= n;
  }
}

// Literals for one scanline (six of at most 9 bits between two flushes),
// then copies - 1 repeats at one scanline's distance.
png::LsbBitWriter plainLine(png::LsbBitWriter w, const uint8_t* line, uint32_t n, uint32_t copies) {
  namespace fh = png::fixed_huffman;
  uint32_t j = 0;
  for (; j + 6 <= n; j += 6) {
    for (uint32_t k = 0; k < 6; ++k) w.Put(fh::LITERAL_CODES[line[j + k]]);
    w.Flush();
  }
  // At most five literals are left here, so they fit before a single flush.
  for (; j < n; ++j) w.Put(fh::LITERAL_CODES[line[j]]);
  w.Flush();
  // For a version 1 symbol n is 30, so 8 copies mean 210 bytes at distance 30, one match.
  copy(w, (copies - 1) * n, n);
  // The writer came in by value, so the caller must assign the result back or lose its position in
  // the stream.
  return w;
}

void writePlainPng(const uint8_t* modules, int size, std::string& out, std::vector<uint8_t>& idat) {
  namespace fh = png::fixed_huffman;
  const uint32_t s = static_cast<uint32_t>(size);
  // A module is 8 pixels wide at 1 bit each, so exactly one byte: a filter byte, s modules and 8
  // margin bytes. Version 1 has s = 21, n = 30 and side = 232.
  const uint32_t n = s + 9;
  const uint32_t side = (s + 8) * 8;
  out.clear();
  // There are s + 2 distinct lines (one for each margin, one per module row), whose literals take
  // up to 9 bits a byte; the rest is room for copies and framing. Later calls with the same size
  // do not reallocate.
  idat.resize(16 + (s + 2) * (n * 9 / 8 + 40) + 8 * 1500);
  uint8_t line[png::MAX_LINE_NBYTES] = {};
  // Byte 0 stays 0, filter type None; ones are light pixels.
  std::memset(line + 1, 0xFF, n - 1);
  const uint32_t quietAdler = deflate_codec::Adler32(1, line, n);

  idat[0] = 0x78;
  idat[1] = 0x01;
  png::LsbBitWriter w{idat.data() + 2};
  // Final block flag 1, then block type 01 (fixed Huffman), low bit first: binary 011.
  w.Put(0x3, 3);
  w = plainLine(w, line, n, 32);
  // The checksum covers the uncompressed bytes in file order, so each step must follow its lines:
  // 32 margin scanlines, 8 per module row, 32 again.
  uint32_t adler = png::AdlerRepeat(1, quietAdler, n, 32);
  for (uint32_t r = 0; r < s; ++r) {
    // Offset 5 skips the filter byte and the four left margin bytes; the right margin keeps its
    // 0xFF.
    for (uint32_t c = 0; c < s; ++c) line[5 + c] = modules[r * s + c] != 0 ? 0x00 : 0xFF;
    adler = png::AdlerRepeat(adler, deflate_codec::Adler32(1, line, n), n, 8);
    w = plainLine(w, line, n, 8);
  }
  // The last module row is still in the buffer and has to be cleared for the bottom margin.
  std::memset(line + 1, 0xFF, n - 1);
  w = plainLine(w, line, n, 32);
  adler = png::AdlerRepeat(adler, quietAdler, n, 32);
  w.Put(fh::END_OF_BLOCK);
  uint8_t* end = w.Finish();
  // The zlib trailer is big-endian, unlike the bit stream before it.
  for (int k = 3; k >= 0; --k) *end++ = static_cast<uint8_t>(adler >> (8 * k));

  static const uint8_t SIGNATURE[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  out.append(reinterpret_cast<const char*>(SIGNATURE), 8);
  uint8_t ihdr[13] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0};
  // Width and height are equal, so one byte goes to both; a side of 232 becomes 00 00 00 E8.
  for (int k = 0; k < 4; ++k) ihdr[k] = ihdr[4 + k] = static_cast<uint8_t>(side >> (24 - 8 * k));
  putChunk(out, "IHDR", ihdr, sizeof ihdr);
  static const char TEXT[] = "Software\0qrbatch";
  // The NUL inside TEXT separates keyword and value, so the length comes from sizeof; minus 1
  // drops the terminator.
  putChunk(out, "tEXt", reinterpret_cast<const uint8_t*>(TEXT), sizeof TEXT - 1);
  putChunk(out, "IDAT", idat.data(), static_cast<size_t>(end - idat.data()));
  putChunk(out, "IEND", nullptr, 0);
}

// ---- libpng -------------------------------------------------------------------

void appendToString(png_structp p, png_bytep data, png_size_t n) {
  static_cast<std::string*>(png_get_io_ptr(p))->append(reinterpret_cast<const char*>(data), n);
}
// Passing a null flush callback instead would select libpng's default, which treats the io pointer
// as a FILE*.
void noFlush(png_structp) {}

void writeLibpng(const uint8_t* modules, int size, std::string& out, std::vector<uint8_t>& row) {
  out.clear();
  png_structp p = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(p);
  png_set_write_fn(p, &out, appendToString, noFlush);
  const int side = (size + 8) * 8;
  png_set_IHDR(p, info, static_cast<png_uint_32>(side), static_cast<png_uint_32>(side), 1, PNG_COLOR_TYPE_GRAY,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(p, info);
  // No filter byte here: libpng chooses and writes it itself.
  row.assign(static_cast<size_t>(size + 8), 0xFF);
  for (int y = 0; y < side; ++y) {
    // Scanlines 0 to 31 give -4 to -1, the top margin; scanline 32 starts module row 0.
    int r = y / 8 - 4;
    // The row is rebuilt on the first of its eight scanlines and reused for the other seven.
    if (y % 8 == 0 && r >= 0 && r < size)
      for (int c = 0; c < size; ++c) row[static_cast<size_t>(4 + c)] = modules[r * size + c] != 0 ? 0x00 : 0xFF;
    if (r == size) std::memset(row.data(), 0xFF, row.size());
    png_write_row(p, row.data());
  }
  png_write_end(p, info);
  png_destroy_write_struct(&p, &info);
}

// ---- benchmarks ---------------------------------------------------------------

void report(benchmark::State& state, const Grid& g, size_t nbytes) {
  state.SetItemsProcessed(state.iterations());
  state.counters["bytes"] = static_cast<double>(nbytes);
  state.SetLabel("version " + std::to_string(g.version));
}

void BM_Ours(benchmark::State& state) {
  const Grid g = makeGrid(static_cast<int>(state.range(0)));
  std::string out;
  // The grid is made before the loop and stays untimed; out keeps its capacity between passes.
  for (auto _ : state) {
    png::WriteQrPng(g.modules.data(), g.size, out);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  report(state, g, out.size());
}

void BM_Plain(benchmark::State& state) {
  const Grid g = makeGrid(static_cast<int>(state.range(0)));
  std::string out;
  std::vector<uint8_t> idat;
  for (auto _ : state) {
    writePlainPng(g.modules.data(), g.size, out, idat);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  report(state, g, out.size());
}

void BM_Libpng(benchmark::State& state) {
  const Grid g = makeGrid(static_cast<int>(state.range(0)));
  std::string out;
  std::vector<uint8_t> row;
  // libpng's structures are created and destroyed in each pass, so their setup counts in the time.
  for (auto _ : state) {
    writeLibpng(g.modules.data(), g.size, out, row);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  report(state, g, out.size());
}

// The arguments 0 to 3 select makeGrid's cases; any higher number would just repeat the 2900-byte
// symbol.
BENCHMARK(BM_Ours)->DenseRange(0, 3);
BENCHMARK(BM_Plain)->DenseRange(0, 3);
BENCHMARK(BM_Libpng)->DenseRange(0, 3);

}  // namespace

BENCHMARK_MAIN();
