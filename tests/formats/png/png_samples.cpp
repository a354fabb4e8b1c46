// Writes PNG files of QR symbols for the readers in check_readers.py:
// NAME.png and NAME.txt (the bytes the symbol encodes) into a folder.
// Usage: png_samples FOLDER

#include "formats/png/png.hpp"

#include "tests/formats/png/qr_symbols.hpp"

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace {

// Binary mode keeps the newline bytes of a PNG from being translated on Windows. The folder must
// exist, since fopen does not create it.
bool writeFile(const std::string& path, const std::string& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // fclose writes out what is still buffered and can fail too, so its result counts. It stands
  // first so that the file is closed even after a short write.
  return std::fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: png_samples FOLDER\n");
    return 2;
  }
  const std::string folder = argv[1];
  // In byte mode at level L, version 6 holds 134 bytes, so 135 is the first length that needs
  // version 7, and 2953 fills version 40. The explicit length 8 keeps the zero byte inside
  // high_bytes.
  const std::vector<std::pair<std::string, std::string>> samples = {
      {"numeric", "12345"},
      {"alphanumeric", "P-A001"},
      {"bytes", "p-a001"},
      {"utf8", "P-\xe4\xb8\xad\xe6\x96\x87\xe7\xbc\x96\xe7\xa0\x81-\xc3\x84\xc3\x96"},
      {"high_bytes", std::string("x\x00\x7f\x80\xfe\xff y", 8)},
      {"version_7", png_test::PrintableText(135, 1)},
      {"version_22", png_test::PrintableText(1000, 2)},
      {"version_40", png_test::PrintableText(2953, 3)},
  };
  for (const auto& [name, text] : samples) {
    const png_test::Grid g = png_test::ReferenceSymbol(text);
    std::string file;
    png::WriteQrPng(g.modules.data(), g.size, file);
    if (!writeFile(folder + "/" + name + ".png", file) || !writeFile(folder + "/" + name + ".txt", text)) {
      std::fprintf(stderr, "cannot write %s\n", name.c_str());
      return 1;
    }
  }
  return 0;
}
