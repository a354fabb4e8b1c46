// Writes workbooks for the read-back tests in Python:
//   xlsx_fixture texts TEXTS_FILE OUT.xlsx  one row per record of TEXTS_FILE
//                                           (4-byte little-endian length, then
//                                           the text's bytes)
//   xlsx_fixture codes N OUT.xlsx           N rows, row i + 1 holding
//                                           "QR" and i * 7919 in 18 digits
// Exits 1 with the error on standard error when the save fails.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "formats/xlsx/xlsx_writer.hpp"

namespace {

bool appendRecords(xlsx::Workbook& wb, const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (!in.good() && !in.eof()) return false;
  size_t pos = 0;
  while (pos + 4 <= data.size()) {
    auto b = [&](size_t i) { return uint32_t(static_cast<unsigned char>(data[pos + i])); };
    uint32_t len = b(0) | (b(1) << 8) | (b(2) << 16) | (b(3) << 24);
    pos += 4;
    if (pos + len > data.size()) return false;
    xlsx::AppendRow(wb, std::string_view(data).substr(pos, len));
    pos += len;
  }
  return pos == data.size();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: xlsx_fixture texts FILE OUT.xlsx | codes N OUT.xlsx\n");
    return 2;
  }
  std::string mode = argv[1];
  xlsx::Workbook wb;
  if (mode == "texts") {
    if (!appendRecords(wb, argv[2])) {
      std::fprintf(stderr, "bad texts file %s\n", argv[2]);
      return 2;
    }
  } else if (mode == "codes") {
    uint64_t n = std::strtoull(argv[2], nullptr, 10);
    char code[32];
    for (uint64_t i = 0; i < n; ++i) {
      int len = std::snprintf(code, sizeof code, "QR%018llu", static_cast<unsigned long long>(i * 7919));
      xlsx::AppendRow(wb, std::string_view(code, static_cast<size_t>(len)));
    }
  } else {
    std::fprintf(stderr, "unknown mode %s\n", argv[1]);
    return 2;
  }
  if (Error e = xlsx::Save(wb, argv[3])) {
    std::fprintf(stderr, "%s\n", e.Text().c_str());
    return 1;
  }
  return 0;
}
