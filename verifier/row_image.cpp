#include "verifier/row_image.hpp"

#include "formats/qr/qr.hpp"
#include "formats/qr/segment.hpp"
#include "generator/image_name.hpp"
#include "layout/task_layout.hpp"

RowImage ImageOfRow(std::string_view text, std::string_view prefix, int64_t row, int64_t perFolder) {
  RowImage r;
  if (text.compare(0, prefix.size(), prefix) != 0) return r;
  r.code = text.substr(prefix.size());
  if (std::string why = ImageNameProblem(r.code); !why.empty()) {
    r.kind = RowImageKind::CannotName;
    r.why = std::move(why);
    return r;
  }
  if (text.size() > qr::MAX_TEXT_CHARS || qr::ChooseVersion(qr::ChooseMode(text), text.size()) == 0) {
    r.kind = RowImageKind::TooLongForQr;
    return r;
  }
  r.kind = RowImageKind::Image;
  r.name = ImageRelativeName(SubfolderOfRow(row, perFolder), r.code);
  return r;
}
