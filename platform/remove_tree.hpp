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
// (and Windows junctions and mounted folders, reparse points that stand for
// another path) are removed as themselves and never followed. Folders are
// shared out to up to `threads` threads, the calling one included, one folder
// at a time: on storage where every removal waits for the disk or a virus
// scanner, several removals are then in flight.
//
// The tree stays what it was given. On Linux every folder is opened relative
// to its open parent, by its name alone, so the depth of a tree is bounded by
// nothing but the tree (not by the longest path the system takes); a folder
// on another device or mount than the root (a mount point: `rm
// --one-file-system` is the model) is never entered: its name is removed if
// the system lets it (it usually refuses: "Device or resource busy") and is
// otherwise the failure below, and what is mounted there is never touched.
// A folder that waits for its subfolders keeps its descriptor only while few
// others do (MAX_IDLE_FOLDERS, remove_tree.cpp); past that it is closed and
// opened again from its parent when needed, checked to be the same folder.

// The failure of a removal, in its parts: callers show the path as their
// messages must (file names are bytes that need not be UTF-8).
struct [[nodiscard]] RemovalError {
  std::string op;      // "remove", "open", "readdir" or "mkdir"; empty: no failure
  std::string path;    // the entry the failure names
  std::string reason;  // the system's reason

  explicit operator bool() const { return !op.empty(); }
  // "{op} {path}: {reason}"
  std::string Text() const { return op + " " + path + ": " + reason; }
};

// Failure rules. What cannot be removed stays, with the folders above it;
// everything else is removed all the same. The returned failure is the first
// one met, "remove {entry}: {reason}" (or "open"/"readdir" for a folder that
// cannot be listed) naming the entry itself. A path that does not exist is no
// failure. A root that is a link is removed as the link; a root that is a
// mount point itself is treated as one below it.
RemovalError RemoveTree(const std::string& path, int threads);

// Empties the folder at path for reuse, as RemoveTree removes everything
// below it, and keeps the folder itself (which may be a mount point: what is
// in it is its own). Before anything is removed, one folder is made in it and
// removed again ("mkdir {path}/.qrbatch-write-check"): a folder that does not
// take new entries fails so, with nothing removed. A root that is not a
// folder is removed as RemoveTree removes it; a missing one is no failure.
RemovalError EmptyFolder(const std::string& path, int threads);

// Renames from to to in one step; to must not exist (an existing to is an
// error on every platform, never replaced). Both lie in the same folder.
// Error: "rename {from}: {reason}". On Windows this fails while a file
// inside a folder being renamed is held open without shared deletion.
Error RenameNoReplace(const std::string& from, const std::string& to);
