#pragma once

// The texts of the QR tests, shared by the encoder's comparison with
// qrcodegen, the reader's round trips and the samples that other decoders
// read: edge texts (every mode's version and capacity edges, NUL bytes,
// UTF-8), random texts of each mode at the shortest, longest and random
// lengths of every version, and short codes as the tool meets them.

#include "formats/qr/qr.hpp"
#include "formats/qr/segment.hpp"

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qr_test {

using qr::Mode;
using namespace std::string_literals;

inline std::vector<std::string> EdgeTexts() {
  return {
      "",
      "12345",
      "P-A001",
      "P-123456789",
      "HELLO WORLD",
      "P-a001",  // one small letter: byte mode
      "Hello, world! 123",
      "12\0"s
      "34",     // NUL amid digits
      "AB\0"s,  // NUL after alphanumerics
      "\0"s,
      "\xC3\xA9t\xC3\xA9 \xE4\xB8\xAD\xE6\x96\x87",  // UTF-8
      "\x80\xFF\x7F",
      std::string(41, '9'),  // version 1 full
      std::string(42, '9'),  // version 2
      std::string(25, 'Z'),
      std::string(26, 'Z'),
      std::string(17, 'q'),
      std::string(18, 'q'),
      std::string(134, 'q'),   // version 6
      std::string(135, 'q'),   // version 7: version information
      std::string(2953, 'q'),  // version 40
      std::string(2954, 'q'),  // too long
      std::string(2953, '\xFF'),
      std::string(2953, '\0'),
      std::string(7089, '0'),
      std::string(7090, '0'),
      std::string(4296, '/'),
      std::string(4297, '/'),
  };
}

// Random texts of one mode.
class Generator {
 public:
  explicit Generator(uint32_t seed) : rng_(seed) {}

  std::string Text(Mode mode, size_t length) {
    static const std::string_view ALNUM = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ $%*+-./:";
    static const std::string_view LOWER = "abcdefghijklmnopqrstuvwxyz0123456789-_.";
    std::string text(length, '0');
    switch (mode) {
      case Mode::Numeric:
        for (char& c : text) c = static_cast<char>('0' + Below(10));
        break;
      case Mode::Alphanumeric:
        for (char& c : text) c = ALNUM[Below(ALNUM.size())];
        if (length > 0) text[Below(length)] = static_cast<char>('A' + Below(26));  // not all digits
        break;
      case Mode::Byte: {
        const size_t flavour = Below(3);
        for (char& c : text) {
          if (flavour == 0)
            c = LOWER[Below(LOWER.size())];
          else if (flavour == 1)
            c = static_cast<char>(Below(256));  // any byte, NUL included
          else
            c = static_cast<char>(Below(4) == 0 ? 0x80 + Below(128) : 0x20 + Below(95));
        }
        if (length > 0) text[Below(length)] = static_cast<char>('a' + Below(26));  // never alphanumeric
        break;
      }
    }
    return text;
  }

  size_t Between(size_t lo, size_t hi) { return lo + Below(hi - lo + 1); }

 private:
  size_t Below(size_t n) { return static_cast<size_t>(rng_() % n); }
  std::mt19937_64 rng_;
};

// Shortest and longest length of each version in a mode, found with
// ChooseVersion ({SIZE_MAX, 0} for a version no length reaches).
inline std::vector<std::pair<size_t, size_t>> LengthRanges(Mode mode) {
  std::vector<std::pair<size_t, size_t>> ranges(qr::MAX_VERSION + 1, {SIZE_MAX, 0});
  for (size_t n = 1; n <= qr::MAX_TEXT_CHARS; ++n) {
    const int v = qr::ChooseVersion(mode, n);
    if (v == 0) break;
    ranges[v].first = std::min(ranges[v].first, n);
    ranges[v].second = std::max(ranges[v].second, n);
  }
  return ranges;
}

// For each mode and version: the shortest and longest text, and
// random_per_version(v) texts of random lengths between.
template <typename PerVersion>
std::vector<std::string> RandomTextsOfEveryModeAndVersion(uint32_t seed, PerVersion random_per_version) {
  Generator gen(seed);
  std::vector<std::string> texts;
  for (Mode mode : {Mode::Numeric, Mode::Alphanumeric, Mode::Byte}) {
    const auto ranges = LengthRanges(mode);
    for (int v = 1; v <= qr::MAX_VERSION; ++v) {
      const auto [lo, hi] = ranges[v];
      std::vector<size_t> lengths = {lo, hi};
      const int randomCount = random_per_version(v);
      for (int i = 0; i < randomCount; ++i) lengths.push_back(gen.Between(lo, hi));
      for (size_t n : lengths) texts.push_back(gen.Text(mode, n));
    }
  }
  return texts;
}

// Short texts as the tool meets them: a prefix and a code line.
inline std::vector<std::string> RandomShortCodes(uint32_t seed, int count) {
  Generator gen(seed);
  std::vector<std::string> texts;
  for (int i = 0; i < count; ++i) {
    const Mode mode = static_cast<Mode>(i % 3);
    texts.push_back(gen.Text(mode, gen.Between(1, 60)));
  }
  return texts;
}

}  // namespace qr_test
