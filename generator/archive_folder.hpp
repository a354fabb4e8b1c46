#pragma once

// The folder archiver: one ZIP entry for every item below a folder that is not
// itself a folder, in the walk's order (depth-first, names in byte order, links
// not followed but read through), named by its path relative to the folder's
// parent with "/" between levels.

#include <cstdint>
#include <string>
#include <string_view>

#include "generator/archive_pipeline.hpp"
#include "platform/error.hpp"

struct ImageSpill;

// Writes the archive of folder to archivePath (created or emptied, 0666).
// On any failure the incomplete archive file is removed and the first error in
// entry order is returned: the walk's, an open or read error of an item, or
// the writer's. A folder that does not exist is such a failure. When the
// archive file cannot be created, nothing is removed.
//
// With the image workers' spill (generator/image_spill.hpp), folder is the
// image folder: an item directly in an image subfolder ("{k}/{file}" below
// folder, layout/task_layout.hpp) that a worker spilled and that still has the
// size (and, where the walk gives it, the modification time) it had then gets
// the spilled entry, the very bytes its reading would give; every other item
// is read (generator/archive_pipeline.hpp). The archive is byte for byte the
// one made without.
//
// counts, when given, receives how many entries were taken from the spill
// and how many files were read (also when an error ended the archive).
struct ArchiveCounts {
  uint64_t fromSpill = 0;
  uint64_t readBack = 0;
};
Error ArchiveFolder(const std::string& folder, const std::string& archivePath, ImageSpill* spill = nullptr,
                    ArchiveCounts* counts = nullptr);

// The entry name of itemPath, a path the walk of folder reported: the base
// name of folder, then the path below it, levels joined by "/". Empty when
// itemPath does not lie in folder. A folder with no name of its own ("." or a
// root) adds no first level.
std::string EntryNameBelow(const std::string& folder, std::string_view itemPath);
