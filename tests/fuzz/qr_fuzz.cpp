// The QR encoder on arbitrary bytes against Nayuki's qrcodegen set to the
// same choices (level L, no boost, one segment of the mode our rules pick,
// versions 1..40, mask 0): the same symbol module for module, or the
// too-long failure exactly when the reference throws data_too_long.

#include <memory>
#include <qrcodegen.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "formats/qr/qr.hpp"
#include "fuzz_check.hpp"

namespace {

using qrcodegen::QrCode;
using qrcodegen::QrSegment;

// The mode by the rules: all digits, else all of the 45 alphanumeric
// characters (capitals only), else bytes. The empty text is numeric.
qr::Mode referenceMode(std::string_view text) {
  const std::string_view alphanumeric = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ $%*+-./:";
  bool numeric = true;
  bool alnum = true;
  for (char c : text) {
    numeric = numeric && c >= '0' && c <= '9';
    alnum = alnum && c != '\0' && alphanumeric.find(c) != std::string_view::npos;
  }
  return numeric ? qr::Mode::Numeric : alnum ? qr::Mode::Alphanumeric : qr::Mode::Byte;
}

QrSegment referenceSegment(std::string_view text, qr::Mode mode) {
  const std::string copy(text);  // NUL-terminated; no NUL inside for the first two modes
  if (mode == qr::Mode::Numeric) return QrSegment::makeNumeric(copy.c_str());
  if (mode == qr::Mode::Alphanumeric) return QrSegment::makeAlphanumeric(copy.c_str());
  return QrSegment::makeBytes(std::vector<uint8_t>(text.begin(), text.end()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const qr::Mode mode = referenceMode(text);
  FUZZ_CHECK(qr::ChooseMode(text) == mode, "mode %d, want %d", int(qr::ChooseMode(text)), int(mode));

  auto ours = std::make_unique<qr::Symbol>();
  const bool encoded = qr::Encode(text, *ours);
  try {
    const QrCode ref = QrCode::encodeSegments({referenceSegment(text, mode)}, QrCode::Ecc::LOW, 1, 40, 0, false);
    FUZZ_CHECK(encoded, "refused a text of %zu bytes that version %d holds", size, ref.getVersion());
    FUZZ_CHECK(ours->version == ref.getVersion(), "version %d, want %d", ours->version, ref.getVersion());
    FUZZ_CHECK(ours->size == ref.getSize(), "size %d, want %d", ours->size, ref.getSize());
    for (int row = 0; row < ours->size; ++row) {
      for (int col = 0; col < ours->size; ++col) {
        FUZZ_CHECK((ours->modules[row * ours->size + col] != 0) == ref.getModule(col, row),
                   "module at row %d column %d of version %d", row, col, ours->version);
      }
    }
  } catch (const qrcodegen::data_too_long&) {
    FUZZ_CHECK(!encoded, "encoded a text of %zu bytes the reference finds too long (version %d)", size, ours->version);
  }
  return 0;
}
