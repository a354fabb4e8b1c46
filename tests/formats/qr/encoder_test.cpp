/*
 * Checks qr::Encode against fixed expectations rather than a second encoder: one complete drawing,
 * the version chosen at capacity edges, the format bits and the behaviour under threads. Encode
 * fills a Symbol owned by the caller, and the tests read its version, size and row-major modules.
 * Whole symbols are compared as text drawings made by toArt, both against the golden one and
 * between threaded and serial runs.
 */
#include "formats/qr/qr.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace qr {
namespace {

// Any nonzero module counts as dark. Each row ends in a newline, so symbols of different sizes
// never give equal drawings; version 1 gives 21 rows of 22 characters.
std::string toArt(const Symbol& s) {
  std::string art;
  for (int r = 0; r < s.size; ++r) {
    for (int c = 0; c < s.size; ++c) art += s.modules[r * s.size + c] ? '#' : '.';
    art += '\n';
  }
  return art;
}

// "P-A001": alphanumeric, version 1. '#' is dark.
TEST(Encoder, GoldenVersion1) {
  const char* const golden =
      "#######..#.##.#######\n"
      "#.....#..###..#.....#\n"
      "#.###.#.##.##.#.###.#\n"
      "#.###.#..#.#..#.###.#\n"
      "#.###.#...#.#.#.###.#\n"
      "#.....#.....#.#.....#\n"
      "#######.#.#.#.#######\n"
      "........##.##........\n"
      "###.########.##...#..\n"
      ".#.#.#...#....#..#.##\n"
      "#####.####..#...##.#.\n"
      ".###...##.#...#..###.\n"
      "##.####...#.#.#.#.#..\n"
      "........##.#.#.#...#.\n"
      "#######.#.##.###..###\n"
      "#.....#.#.####.###..#\n"
      "#.###.#.#..#.###..#.#\n"
      "#.###.#..##...##.#.#.\n"
      "#.###.#.#.#.#...#.#.#\n"
      "#.....#.##....##...##\n"
      "#######.###.#.#.#.#.#\n";
  auto symbol = std::make_unique<Symbol>();
  ASSERT_TRUE(Encode("P-A001", *symbol));
  EXPECT_EQ(symbol->version, 1);
  EXPECT_EQ(symbol->size, 21);
  EXPECT_EQ(toArt(*symbol), golden);
}

// One text made of a single repeated character, and the version it must get.
struct VersionCase {
  char fill;  // '7' numeric, 'A' alphanumeric, 'a' byte
  size_t length;
  int version;  // 0: too long
};

// The level-L capacities: 41 digits / 25 alphanumeric / 17 bytes in version
// 1, 134 bytes up to version 6, 7089 / 4296 / 2953 in version 40.
TEST(Encoder, SmallestFittingVersion) {
  // Most limits come as a pair, the last length that fits and the next one: 25 times 'A' stays in
  // version 1, 26 needs version 2. Past version 40 there is nothing larger, so Encode must return
  // false.
  const VersionCase cases[] = {
      {'7', 0, 1},   {'7', 41, 1},    {'7', 42, 2},   {'7', 7089, 40},  {'7', 7090, 0}, {'A', 25, 1},
      {'A', 26, 2},  {'A', 4296, 40}, {'A', 4297, 0}, {'a', 17, 1},     {'a', 18, 2},   {'a', 134, 6},
      {'a', 135, 7}, {'a', 2953, 40}, {'a', 2954, 0}, {'a', 100000, 0},
  };
  auto symbol = std::make_unique<Symbol>();
  for (const VersionCase& c : cases) {
    const std::string text(c.length, c.fill);
    SCOPED_TRACE(std::string(1, c.fill) + " x " + std::to_string(c.length));
    if (c.version == 0) {
      EXPECT_FALSE(Encode(text, *symbol));
      continue;
    }
    ASSERT_TRUE(Encode(text, *symbol));
    EXPECT_EQ(symbol->version, c.version);
    // Each version adds four modules per side: 21 for version 1, 177 for version 40.
    EXPECT_EQ(symbol->size, 4 * c.version + 17);
  }
}

// Both copies of the format information hold 111011111000100 (level L, mask
// 000), most significant bit first along the standard's reading paths.
TEST(Encoder, FormatInformationIsLevelLMask000) {
  const std::string expected = "111011111000100";
  auto symbol = std::make_unique<Symbol>();
  // Lengths 1, 71, 141 up to 2941 in byte mode take the check through small and large versions,
  // since the positions of the second copy depend on the size.
  for (int length = 1; length <= 2953; length += 70) {
    ASSERT_TRUE(Encode(std::string(static_cast<size_t>(length), 'x'), *symbol));
    const int s = symbol->size;
    auto dark = [&](int row, int col) { return symbol->modules[row * s + col] ? '1' : '0'; };
    std::string first;
    // Column 6, and row 6 in the next loop, are skipped because the timing patterns run there. The
    // corner at (8, 8) is read once, giving 8 + 7 = 15 bits.
    for (int col : {0, 1, 2, 3, 4, 5, 7, 8}) first += dark(8, col);
    for (int row : {7, 5, 4, 3, 2, 1, 0}) first += dark(row, 8);
    // The second copy is split the other way: 7 bits up column 8 from the bottom edge, then 8 bits
    // along row 8 to the right edge.
    std::string second;
    for (int row = s - 1; row >= s - 7; --row) second += dark(row, 8);
    for (int col = s - 8; col < s; ++col) second += dark(8, col);
    EXPECT_EQ(first, expected) << "version " << symbol->version;
    EXPECT_EQ(second, expected) << "version " << symbol->version;
    // This module just above the lower part of the second copy is dark in every QR symbol and is
    // not a format bit; in version 1 it is row 13.
    EXPECT_EQ(dark(s - 8, 8), '1');
  }
}

// Encoders on several threads at once (the first calls of this process, so
// they also race to build the shared plans) give what one thread gives.
TEST(Encoder, ConcurrentCallsAgreeWithSerialOnes) {
  // Short alphanumeric codes alternate with byte texts of 1 to 2868 characters, so threads meet
  // both modes and many versions.
  std::vector<std::string> texts;
  for (int i = 0; i < 48; ++i) {
    texts.push_back("P-" + std::to_string(100000 + i * 7919));
    texts.push_back(std::string(static_cast<size_t>(i * 61 + 1), static_cast<char>('a' + i % 26)));
  }
  constexpr int THREADS = 4;
  // Sized before the threads start: each thread appends only to its own entry, so no lock is
  // needed.
  std::vector<std::vector<std::string>> results(THREADS);
  std::vector<std::thread> threads;
  for (int t = 0; t < THREADS; ++t) {
    // t is captured by value because the loop changes it while the threads run.
    threads.emplace_back([&texts, &results, t] {
      auto symbol = std::make_unique<Symbol>();
      for (size_t i = 0; i < texts.size(); ++i) {
        // Each thread starts 13 texts further on and wraps round, so thread 2 begins at text 26
        // and different symbols are encoded at the same time.
        const std::string& text = texts[(i + static_cast<size_t>(t) * 13) % texts.size()];
        // A failed Encode is stored as an empty string, which no drawing equals, so the serial
        // comparison reports it.
        results[t].push_back(Encode(text, *symbol) ? toArt(*symbol) : "");
      }
    });
  }
  // All threads must have finished before results is read.
  for (std::thread& th : threads) th.join();

  auto symbol = std::make_unique<Symbol>();
  for (int t = 0; t < THREADS; ++t) {
    for (size_t i = 0; i < texts.size(); ++i) {
      // The same rotation as in the threads, so that results[t][i] is compared with the drawing of
      // the text it was made from.
      const std::string& text = texts[(i + static_cast<size_t>(t) * 13) % texts.size()];
      ASSERT_TRUE(Encode(text, *symbol));
      ASSERT_EQ(results[t][i], toArt(*symbol)) << "thread " << t << " text " << text;
    }
  }
}

}  // namespace
}  // namespace qr
