/*
 * Maps each problem kind to its stable report identifier through an array indexed by the enum's
 * value. The names must therefore stand in the enum's order; the compile-time check catches a
 * missing name, but not two that are swapped.
 */
#include "verifier/problem.hpp"

#include <array>

namespace {

// One identifier per kind, in the order of ProblemKind.
constexpr std::array<std::string_view, PROBLEM_KIND_COUNT> NAMES = {
    "task-folder-missing",
    "task-folder-not-a-folder",
    "task-lock-unreadable",
    "folder-missing",
    "folder-unreadable",
    "extra-file",
    "extra-folder",
    "file-unreadable",
    "archive-missing",
    "archive-damaged",
    "archive-entry-damaged",
    "archive-entry-differs",
    "archive-entry-missing",
    "archive-entry-repeated",
    "archive-entry-without-file",
    "archive-entry-order",
    "archive-entry-names-dot-slash",
    "archive-entry-names-backslash",
    "workbook-missing",
    "workbook-damaged",
    "workbook-row-count",
    "row-without-prefix",
    "prefix-not-found",
    "prefix-other",
    "prefix-unlistable",
    "images-other-count",
    "images-without-prefix",
    "code-cannot-name-file",
    "code-too-long-for-qr",
    "image-missing",
    "image-damaged",
    "source-folder-missing",
    "source-folder-not-a-folder",
    "source-unreadable",
    "source-folder-unlisted",
    "source-file-unopenable",
    "source-line-too-long",
    "source-read-error",
    "source-lines-unlisted",
    "source-lines-unlistable",
    "row-cut",
    "rows-swapped",
    "row-not-from-source",
    "row-differs",
    "rows-beyond-amount",
    "run-record-missing",
    "run-record-unreadable",
    "run-record-other-task",
    "run-record-stopped",
    "run-record-shortfalls",
    "run-record-not-finished",
    "run-record-counts",
    "run-record-options",
};

// Every slot filled: a kind added to the enum without its name leaves the
// last one empty.
constexpr bool allNamed() {
  for (std::string_view n : NAMES)
    if (n.empty()) return false;
  return true;
}
// The array's size comes from PROBLEM_KIND_COUNT, which is computed from RunRecordOptions. A new
// kind therefore goes before that one, or the count has to name the new last kind.
static_assert(allNamed(), "every ProblemKind needs its identifier in NAMES");

}  // namespace

// No range check, so kind must be one of the enumerators: ExtraFile has value 5 and gives
// "extra-file". The view points at a string literal and stays valid for the whole run.
std::string_view ProblemKindName(ProblemKind kind) { return NAMES[static_cast<size_t>(kind)]; }
