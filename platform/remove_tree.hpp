#pragma once

#include <string>

#include "platform/error.hpp"

// Deleting a whole tree fast: the deletion of a previous run's output (a
// million small images in folders of ten thousand).
//
// Every folder is listed once, and the listing's own entry kinds (d_type on
// Linux, the attributes FindFirstFileExW returns on Windows) say what to do
// with each entry, so no entry is examined one by one; files are removed by
// name relative to their open folder where the platform allows it. Links
// (and Windows junctions) are removed as themselves and never followed.
// Folders are shared out to up to `threads` threads, the calling one
// included, one folder at a time: on storage where every removal waits for
// the disk or a virus scanner, several removals are then in flight.

// Failure rules. What cannot be removed stays, with the folders above it;
// everything else is removed all the same. The returned error is the first
// failure met, "remove {entry}: {reason}" (or "open"/"readdir" for a folder
// that cannot be listed) naming the entry itself. A path that does not exist
// is no error. A root that is a link is removed as the link.
Error RemoveTree(const std::string& path, int threads);

// Renames from to to in one step; to must not exist (an existing to is an
// error on every platform, never replaced). Both lie in the same folder.
// Error: "rename {from}: {reason}". On Windows this fails while a file
// inside a folder being renamed is held open without shared deletion.
Error RenameNoReplace(const std::string& from, const std::string& to);
