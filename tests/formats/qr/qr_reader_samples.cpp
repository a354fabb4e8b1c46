// Writes the symbols of the QR tests as PNG files for other decoders
// (check_decoders.py): for each text that a symbol holds, N.png and N.txt
// (the text's bytes). Our own reader reads every symbol first; a text it
// does not give back exactly stops the program with status 1.
// Usage: qr_reader_samples FOLDER

#include "formats/png/png.hpp"
#include "formats/qr/qr.hpp"
#include "formats/qr/qr_reader.hpp"
#include "tests/formats/qr/qr_test_texts.hpp"

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

bool writeFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
    return 2;
  }
  std::vector<std::string> texts = qr_test::EdgeTexts();
  for (auto& t : qr_test::RandomTextsOfEveryModeAndVersion(20240601, [](int v) { return v <= 10 ? 40 : 6; }))
    texts.push_back(std::move(t));
  for (auto& t : qr_test::RandomShortCodes(77, 3000)) texts.push_back(std::move(t));

  auto symbol = std::make_unique<qr::Symbol>();
  std::string png, got;
  int written = 0;
  for (size_t i = 0; i < texts.size(); ++i) {
    if (!qr::Encode(texts[i], *symbol)) continue;
    if (Error e = qr::ReadSymbol(symbol->modules, symbol->size, got); e || got != texts[i]) {
      std::fprintf(stderr, "text %zu: our reader: %s\n", i, e ? e.Text().c_str() : "different bytes");
      return 1;
    }
    png::WriteQrPng(symbol->modules, symbol->size, png);
    // Names carry the version, so that a slow decoder can take a sample.
    char name[64];
    std::snprintf(name, sizeof name, "%s/%05zu-v%02d", argv[1], i, symbol->version);
    if (!writeFile(std::string(name) + ".png", png) || !writeFile(std::string(name) + ".txt", texts[i])) {
      std::fprintf(stderr, "cannot write %s\n", name);
      return 1;
    }
    ++written;
  }
  std::printf("%d symbols written\n", written);
  return 0;
}
