#include "generator/workbooks.hpp"

#include "formats/xlsx/xlsx_writer.hpp"
#include "generator/shortfall.hpp"
#include "platform/console.hpp"
#include "platform/paths.hpp"
#include "text/quote.hpp"

namespace {

// A code cut to fit its cell is shown up to this many bytes.
constexpr size_t SHOWN_CODE_BYTES = 64;

}  // namespace

Listing::Listing() = default;
Listing::~Listing() = default;

std::string WorkbookPath(const QrFoders& folders, int64_t n) {
  return JoinPath({folders.ExcelFolderPath, WorkbookName(folders.TaskId, n)});
}

Error OpenWorkbook(Listing& listing) {
  // A new in-memory workbook with its one sheet cannot fail; the error and
  // its line "[error] : 创建Excel的Sheet失败" are kept for a writer that can.
  listing.book = std::make_unique<xlsx::Workbook>();
  return {};
}

namespace {

Error save(Listing& listing, int64_t number) {
  if (Error e = xlsx::Save(*listing.book, WorkbookPath(*listing.folders, number))) return e;
  if (listing.counts != nullptr) listing.counts->workbooksSaved.fetch_add(1, std::memory_order_relaxed);
  return {};
}

}  // namespace

Error RollWorkbook(Listing& listing, int64_t total) {
  PrintLine("[debug] : 进来几次");
  // The scan ends here: the lines not yet listed are missing from the run.
  if (Error e = save(listing, WorkbooksFor(total))) {
    PrintShortfall("保存Excel失败");
    return e;
  }
  if (Error e = OpenWorkbook(listing)) {
    PrintShortfall("创建Excel的Sheet失败");
    return e;
  }
  return {};
}

void ListLine(Listing& listing, std::string_view prefix, std::string_view line) {
  std::string& cell = listing.cell;
  cell.assign(prefix);
  cell.append(line);
  size_t fits = xlsx::CellLimitBytes(cell);
  if (fits < cell.size()) {
    PrintShortfall("编码过长，表格单元格最多容纳" + std::to_string(xlsx::MAX_CELL_CHARS) + "个字符，已截断列出：" +
                   QuoteText(line.substr(0, SHOWN_CODE_BYTES)) + "…");
    cell.resize(fits);
  }
  xlsx::AppendRow(*listing.book, cell);
}

Error FinalSave(Listing& listing, int64_t total) {
  if (Error e = save(listing, WorkbooksFor(total))) {
    PrintLine("[error] : 保存Excel失败");
    return e;
  }
  return {};
}
