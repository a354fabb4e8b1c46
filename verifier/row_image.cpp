/*
 * Works out which image a listed row must have and finds it among the image folder's files.
 * ImageOfRow turns a row's text and number into a relative name, or into the reason why there is
 * none. ImageFiles::Find looks a name up in an index built on first use, then in a second table of
 * names as workbooks show them; both give positions in files_.
 */
#include "verifier/row_image.hpp"

#include "formats/qr/qr.hpp"
#include "formats/qr/segment.hpp"
#include "formats/xlsx/cell_text.hpp"
#include "generator/image_name.hpp"
#include "layout/task_layout.hpp"
#include "platform/name_case.hpp"
#include "verifier/source_check.hpp"

RowImage ImageOfRow(std::string_view text, std::string_view prefix, int64_t row, int64_t perFolder) {
  RowImage r;
  if (text.compare(0, prefix.size(), prefix) != 0) return r;
  r.code = text.substr(prefix.size());
  if (std::string why = ImageNameProblem(r.code); !why.empty()) {
    r.kind = RowImageKind::CannotName;
    r.why = std::move(why);
    return r;
  }
  // The whole text counts, prefix included, as the symbol holds both; version 0 means that none
  // fits.
  if (text.size() > qr::MAX_TEXT_CHARS || qr::ChooseVersion(qr::ChooseMode(text), text.size()) == 0) {
    r.kind = RowImageKind::TooLongForQr;
    return r;
  }
  r.kind = RowImageKind::Image;
  r.name = ImageRelativeName(SubfolderOfRow(row, perFolder), r.code);
  return r;
}

const NameIndex& ImageFiles::Index() { return index_ ? *index_ : index_.emplace(files_); }

ImageFiles::Found ImageFiles::Find(const std::string& name, bool made, const std::vector<int32_t>& unitOf) {
  const std::string stored = made ? StoredFileName(name) : std::string();
  const bool ownText = made && stored != name;
  const int64_t f = Index().Find(ownText ? stored : name);
  if (f >= 0 || name.find("\xEF\xBF\xBD") == std::string::npos) return {f, ownText};
  if (!listedMade_) {
    listedMade_ = true;
    for (size_t i = 0; i < files_.size(); ++i)
      if (!xlsx::CellCarries(files_[i])) listed_.emplace(ExpectedCellText("", files_[i]), static_cast<int64_t>(i));
  }
  int64_t found = -1;
  for (auto [it, end] = listed_.equal_range(name); it != end; ++it) {
    // Several files may share one listed name. With file 3 (unit 7) met first and file 5 (unit -1)
    // next, 5 replaces 3; if both have units, the one met first stays.
    if (found < 0 || (unitOf[static_cast<size_t>(found)] >= 0 && unitOf[static_cast<size_t>(it->second)] < 0))
      found = it->second;
  }
  return {found, false};
}
