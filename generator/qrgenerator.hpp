#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "generator/generation_counts.hpp"
#include "generator/qrfoders.hpp"
#include "platform/error.hpp"

struct ImageSpill;

struct GenerateResult {
  std::string imageFolderPath;  // QrImageFolderPath on success, else empty
  Error err;
  // The archive entries of the images written (generator/image_spill.hpp),
  // for ArchiveFile; none without a prefix or when the spill failed.
  std::shared_ptr<ImageSpill> spill;
};

// The generation run: starts the image workers, walks the source folder and
// takes its text files' lines up to folder.QrAmount, queues one image per line
// (when the prefix is not empty), lists every line in the listing workbooks,
// saves the last workbook, waits for the queued images and stops the workers.
// With a prefix, the workers spill each written image's archive entry into
// a spill file in ZipFolderPath.
// The lines taken, images written and workbooks saved are counted in counts
// as they happen (the workers hold it while they run). Only one run may exist
// in a process at a time.
GenerateResult GenerateCodesForTag(const QrFoders& folder, int64_t threadCount, int64_t filecount,
                                   std::shared_ptr<GenerationCounts> counts);
