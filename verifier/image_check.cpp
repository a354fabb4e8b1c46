#include "verifier/image_check.hpp"

#include <cstring>

#include "formats/png/png_reader.hpp"
#include "formats/qr/qr_reader.hpp"
#include "text/quote.hpp"

std::string CheckImage(const std::string& file, std::string_view text, ImageScratch& s) {
  int size = 0;
  if (Error e =
          png::ReadQrPng(reinterpret_cast<const uint8_t*>(file.data()), file.size(), s.inflater, s.lines, s.grid, size))
    return "不是有效的二维码PNG图片：" + e.Text();
  // The grid read back as a scanner would, before it is compared: a symbol
  // that reads back wrongly is named by what it says.
  if (Error e = qr::ReadSymbol(s.grid, size, s.read)) return "二维码无法读回：" + e.Text();
  if (s.read != text)
    return "二维码读回的内容是" + QuoteText(s.read.substr(0, 200)) + "，不是" + QuoteText(text.substr(0, 200));
  if (!qr::Encode(text, s.symbol)) return "编码过长，不能编成二维码";
  if (s.symbol.size != size ||
      std::memcmp(s.symbol.modules, s.grid, static_cast<size_t>(size) * static_cast<size_t>(size)) != 0)
    return "二维码的模块与本工具为该编码生成的不同";
  return {};
}
