// Module-for-module comparison of qr::Encode with Nayuki's qrcodegen set to
// the same choices: level L without boosting, one segment, versions 1..40,
// mask 0.

#include "formats/qr/qr.hpp"
#include "formats/qr/segment.hpp"
#include "tests/formats/qr/qr_test_texts.hpp"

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
QrSegment referenceSegment(std::string_view text) {
  // This string_view holds 45 characters and no terminator, so find matches these characters
  // alone.
  const std::string_view alphanumeric = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ $%*+-./:";
  bool numeric = true;
  bool alnum = true;
  // An empty text leaves both flags true and so takes the numeric path. Digits belong to both
  // sets, which is why numeric is tested first below.
  for (char c : text) {
    numeric = numeric && c >= '0' && c <= '9';
    alnum = alnum && c != '\0' && alphanumeric.find(c) != std::string_view::npos;
  }
  // Neither flag survives a NUL, so the factories that stop at one still see the whole text;
  // makeBytes takes the full range instead.
  const std::string copy(text);  // NUL-terminated for the char* factories
  if (numeric) return QrSegment::makeNumeric(copy.c_str());
  if (alnum) return QrSegment::makeAlphanumeric(copy.c_str());
  return QrSegment::makeBytes(std::vector<uint8_t>(text.begin(), text.end()));
}

// Compares one text; returns an empty string when both agree, else what
// differs.
std::string compare(std::string_view text, Symbol& ours) {
  // The result is kept rather than returned at once, because refusing a text is correct when the
  // reference throws data_too_long for it too.
  const bool encoded = Encode(text, ours);
  try {
    const QrCode ref = QrCode::encodeSegments({referenceSegment(text)}, QrCode::Ecc::LOW, 1, 40, 0, false);
    if (!encoded) return "ours failed, reference gives version " + std::to_string(ref.getVersion());
    if (ours.version != ref.getVersion())
      return "version " + std::to_string(ours.version) + " vs " + std::to_string(ref.getVersion());
    if (ours.size != ref.getSize()) return "size " + std::to_string(ours.size);
    // Our modules are row-major with the symbol's own size as stride, while getModule takes x
    // before y, hence col before row. The first mismatch ends the comparison.
    for (int row = 0; row < ours.size; ++row)
      for (int col = 0; col < ours.size; ++col)
        if ((ours.modules[row * ours.size + col] != 0) != ref.getModule(col, row))
          return "module at row " + std::to_string(row) + " column " + std::to_string(col) + " of version " +
                 std::to_string(ours.version);
  } catch (const qrcodegen::data_too_long&) {
    // When both sides refuse the text, control falls through to the empty string, which means
    // agreement.
    if (encoded) return "reference: too long; ours gives version " + std::to_string(ours.version);
  }
  return "";
}

// The mode shown is the one our ChooseMode picks, and only texts up to 40 bytes are quoted.
std::string describe(std::string_view text) {
  std::string d = std::to_string(text.size()) + " bytes, mode " + std::to_string(static_cast<int>(ChooseMode(text)));
  if (text.size() <= 40) d += ": \"" + std::string(text) + "\"";
  return d;
}

void expectSame(const std::vector<std::string>& texts) {
  // One Symbol serves all texts, so modules left over from an earlier, larger symbol would show up
  // as a mismatch.
  auto ours = std::make_unique<Symbol>();
  int failures = 0;
  for (const std::string& text : texts) {
    const std::string diff = compare(text, *ours);
    if (diff.empty()) continue;
    ADD_FAILURE() << describe(text) << ": " << diff;
    // Stops after ten differing texts so that a broad fault does not flood the log.
    if (++failures == 10) return;
  }
}

TEST(EncoderDiff, EdgeTexts) { expectSame(qr_test::EdgeTexts()); }

using qr_test::Generator;
using qr_test::LengthRanges;

TEST(EncoderDiff, RandomTextsOfEveryModeAndVersion) {
  Generator gen(20240601);
  std::vector<std::string> texts;
  std::set<std::pair<int, int>> covered;
  for (Mode mode : {Mode::Numeric, Mode::Alphanumeric, Mode::Byte}) {
    // Indexed by version, with entry 0 unused. In numeric mode version 1 spans 1 to 41 digits and
    // version 2 starts at 42.
    const auto ranges = LengthRanges(mode);
    for (int v = 1; v <= MAX_VERSION; ++v) {
      const auto [lo, hi] = ranges[v];
      // A version that no length reaches keeps {SIZE_MAX, 0} and fails here, before Between is
      // given a reversed range.
      ASSERT_LE(lo, hi) << "mode " << static_cast<int>(mode) << " version " << v;
      std::vector<size_t> lengths = {lo, hi};
      const int randomCount = v <= 10 ? 40 : 6;
      for (int i = 0; i < randomCount; ++i) lengths.push_back(gen.Between(lo, hi));
      for (size_t n : lengths) {
        texts.push_back(gen.Text(mode, n));
        // A text that fell into a denser mode could fit a smaller version than v, and the coverage
        // recorded below would then be wrong.
        ASSERT_EQ(ChooseMode(texts.back()), mode);
        covered.insert({static_cast<int>(mode), v});
      }
    }
  }
  EXPECT_EQ(covered.size(), 3u * MAX_VERSION);
  expectSame(texts);
}

// Short texts as the tool meets them: a prefix and a code line.
TEST(EncoderDiff, RandomShortCodes) { expectSame(qr_test::RandomShortCodes(77, 3000)); }

}  // namespace
}  // namespace qr
