#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "text/text_list.hpp"
#include "verifier/name_index.hpp"

// The image a listed row must have: row i (from 0, across the workbooks)
// whose text is prefix + c has "qr/{subfolder of i}/{c}.png"
// (layout/task_layout.hpp), unless c cannot name a file or prefix + c is too
// long for a QR symbol.

enum class RowImageKind {
  NoPrefix,      // the row does not begin with the prefix
  CannotName,    // the code cannot name a file (why says how)
  TooLongForQr,  // prefix + code is too long for a QR symbol
  Image,         // name is the image's relative name
};

struct RowImage {
  RowImageKind kind = RowImageKind::NoPrefix;
  std::string_view code;  // the row without the prefix (not for NoPrefix)
  std::string why;        // for CannotName
  std::string name;       // for Image: "qr/{k}/{code}.png"
};

// The image of row (from 0) with text, perFolder images per subfolder.
RowImage ImageOfRow(std::string_view text, std::string_view prefix, int64_t row, int64_t perFolder);

// The image folder's files (relative names) as rows look their images up:
// indexed when first asked.
class ImageFiles {
 public:
  explicit ImageFiles(const TextList& files) : files_(files) {}

  const NameIndex& Index();
  bool Exists(std::string_view name) { return Index().Find(name) >= 0; }

  struct Found {
    int64_t file = -1;     // in the listing, or -1
    bool ownText = false;  // its name does not give the text its image holds
  };
  // The file of a row's image. name: the image's name (ImageOfRow) for the
  // text the image holds; made: that text is not the row as listed
  // (verifier/unlistable_rows.hpp): such an image is found under the name
  // the system stored it with (on Windows, with U+FFFD for bytes that are not
  // UTF-8). A name with U+FFFD that no file has (without the source, the
  // row's own) is matched with a file whose name a workbook lists so: its
  // image holds the bytes of its name (unitOf: the unit of each file, -1 for
  // none yet; a file without one is taken first).
  Found Find(const std::string& name, bool made, const std::vector<int32_t>& unitOf);

 private:
  const TextList& files_;
  std::optional<NameIndex> index_;
  bool listedMade_ = false;
  std::unordered_multimap<std::string, int64_t> listed_;  // names a workbook cannot carry, as it lists them
};
