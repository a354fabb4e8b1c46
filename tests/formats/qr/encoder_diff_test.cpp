// Module-for-module comparison of qr::Encode with Nayuki's qrcodegen set to
// the same choices: level L without boosting, one segment, versions 1..40,
// mask 0.

#include "formats/qr/qr.hpp"
#include "formats/qr/segment.hpp"

#include <gtest/gtest.h>
#include <qrcodegen.hpp>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qr {
namespace {

using namespace std::string_literals;
using qrcodegen::QrCode;
using qrcodegen::QrSegment;

// The segment for the reference, its mode decided here over all bytes:
// qrcodegen's own tests stop at a NUL byte.
QrSegment ReferenceSegment(std::string_view text) {
  const std::string_view alphanumeric = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ $%*+-./:";
  bool numeric = true;
  bool alnum = true;
  for (char c : text) {
    numeric = numeric && c >= '0' && c <= '9';
    alnum = alnum && c != '\0' && alphanumeric.find(c) != std::string_view::npos;
  }
  const std::string copy(text);  // NUL-terminated for the char* factories
  if (numeric) return QrSegment::makeNumeric(copy.c_str());
  if (alnum) return QrSegment::makeAlphanumeric(copy.c_str());
  return QrSegment::makeBytes(std::vector<uint8_t>(text.begin(), text.end()));
}

// Compares one text; returns an empty string when both agree, else what
// differs.
std::string Compare(std::string_view text, Symbol& ours) {
  const bool encoded = Encode(text, ours);
  try {
    const QrCode ref = QrCode::encodeSegments({ReferenceSegment(text)}, QrCode::Ecc::LOW, 1, 40, 0, false);
    if (!encoded) return "ours failed, reference gives version " + std::to_string(ref.getVersion());
    if (ours.version != ref.getVersion())
      return "version " + std::to_string(ours.version) + " vs " + std::to_string(ref.getVersion());
    if (ours.size != ref.getSize()) return "size " + std::to_string(ours.size);
    for (int row = 0; row < ours.size; ++row)
      for (int col = 0; col < ours.size; ++col)
        if ((ours.modules[row * ours.size + col] != 0) != ref.getModule(col, row))
          return "module at row " + std::to_string(row) + " column " + std::to_string(col) + " of version " +
                 std::to_string(ours.version);
  } catch (const qrcodegen::data_too_long&) {
    if (encoded) return "reference: too long; ours gives version " + std::to_string(ours.version);
  }
  return "";
}

std::string Describe(std::string_view text) {
  std::string d = std::to_string(text.size()) + " bytes, mode " + std::to_string(static_cast<int>(ChooseMode(text)));
  if (text.size() <= 40) d += ": \"" + std::string(text) + "\"";
  return d;
}

void ExpectSame(const std::vector<std::string>& texts) {
  auto ours = std::make_unique<Symbol>();
  int failures = 0;
  for (const std::string& text : texts) {
    const std::string diff = Compare(text, *ours);
    if (diff.empty()) continue;
    ADD_FAILURE() << Describe(text) << ": " << diff;
    if (++failures == 10) return;
  }
}

TEST(EncoderDiffTest, EdgeTexts) {
  std::vector<std::string> texts = {
      "",
      "12345",
      "P-A001",
      "P-123456789",
      "HELLO WORLD",
      "P-a001",                         // one small letter: byte mode
      "Hello, world! 123",
      "12\0"s "34",                     // NUL amid digits
      "AB\0"s,                          // NUL after alphanumerics
      "\0"s,
      "\xC3\xA9t\xC3\xA9 \xE4\xB8\xAD\xE6\x96\x87",  // UTF-8
      "\x80\xFF\x7F",
      std::string(41, '9'),             // version 1 full
      std::string(42, '9'),             // version 2
      std::string(25, 'Z'),
      std::string(26, 'Z'),
      std::string(17, 'q'),
      std::string(18, 'q'),
      std::string(134, 'q'),            // version 6
      std::string(135, 'q'),            // version 7: version information
      std::string(2953, 'q'),           // version 40
      std::string(2954, 'q'),           // too long
      std::string(2953, '\xFF'),
      std::string(2953, '\0'),
      std::string(7089, '0'),
      std::string(7090, '0'),
      std::string(4296, '/'),
      std::string(4297, '/'),
  };
  ExpectSame(texts);
}

// Random texts of one mode with lengths spread over every version: for each
// version its shortest and longest length, and random lengths between.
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
          if (flavour == 0) c = LOWER[Below(LOWER.size())];
          else if (flavour == 1) c = static_cast<char>(Below(256));  // any byte, NUL included
          else c = static_cast<char>(Below(4) == 0 ? 0x80 + Below(128) : 0x20 + Below(95));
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
// ChooseVersion; the reference then checks every version independently.
std::vector<std::pair<size_t, size_t>> LengthRanges(Mode mode) {
  std::vector<std::pair<size_t, size_t>> ranges(MAX_VERSION + 1, {SIZE_MAX, 0});
  for (size_t n = 1; n <= MAX_TEXT_CHARS; ++n) {
    const int v = ChooseVersion(mode, n);
    if (v == 0) break;
    ranges[v].first = std::min(ranges[v].first, n);
    ranges[v].second = std::max(ranges[v].second, n);
  }
  return ranges;
}

TEST(EncoderDiffTest, RandomTextsOfEveryModeAndVersion) {
  Generator gen(20240601);
  std::vector<std::string> texts;
  std::set<std::pair<int, int>> covered;
  for (Mode mode : {Mode::Numeric, Mode::Alphanumeric, Mode::Byte}) {
    const auto ranges = LengthRanges(mode);
    for (int v = 1; v <= MAX_VERSION; ++v) {
      const auto [lo, hi] = ranges[v];
      ASSERT_LE(lo, hi) << "mode " << static_cast<int>(mode) << " version " << v;
      std::vector<size_t> lengths = {lo, hi};
      const int random_count = v <= 10 ? 40 : 6;
      for (int i = 0; i < random_count; ++i) lengths.push_back(gen.Between(lo, hi));
      for (size_t n : lengths) {
        texts.push_back(gen.Text(mode, n));
        ASSERT_EQ(ChooseMode(texts.back()), mode);
        covered.insert({static_cast<int>(mode), v});
      }
    }
  }
  EXPECT_EQ(covered.size(), 3u * MAX_VERSION);
  ExpectSame(texts);
}

// Short texts as the tool meets them: a prefix and a code line.
TEST(EncoderDiffTest, RandomShortCodes) {
  Generator gen(77);
  std::vector<std::string> texts;
  for (int i = 0; i < 3000; ++i) {
    const Mode mode = static_cast<Mode>(i % 3);
    texts.push_back(gen.Text(mode, gen.Between(1, 60)));
  }
  ExpectSame(texts);
}

}  // namespace
}  // namespace qr
