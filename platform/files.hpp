#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/error.hpp"

// File-system calls of the tool. Paths are UTF-8 byte strings; Windows builds
// turn them into UTF-16 and use the long-path form where needed. Every error
// text names the operation and the path: "open C:\a\b.txt: <reason>".

// Whether something exists at the path that can be queried (links are
// followed; a link to nothing, or a path that cannot be queried, is false).
bool PathExists(const std::string& path);

// Whether the path names a folder (links are followed).
bool IsDirectory(const std::string& path);

// Removes a path and everything below it; a missing path is no error.
Error RemoveAll(const std::string& path);

// Creates one folder (its parent must exist), permission bits 0755.
// An existing folder or file of that name is an error.
Error MakeDir(const std::string& path);

// Creates a folder and every missing parent, permission bits 0755.
// An existing folder is no error.
Error MakeDirAll(const std::string& path);

// Create-or-truncate, write all bytes, close. perm: 0666 or 0755 where the
// platform has permission bits (Windows: normal attributes).
Error WriteWholeFile(const std::string& path, const void* data, size_t size, unsigned perm = 0666);

// Renames the file from to the name to in the same folder, replacing a file
// of that name in one step: a reader sees the old file or the new one, never
// a part of either. The error names the operation and from.
Error RenameReplacing(const std::string& from, const std::string& to);

// Marks the file or folder at path hidden where its name alone does not
// hide it: on Windows it gets the hidden attribute (its other attributes
// kept); elsewhere a name that begins with "." is hidden already and
// nothing is done. Error: "hide {path}: {reason}".
Error HidePath(const std::string& path);

// A file open for reading or writing; plain handle, closed by Close().
struct FileHandle {
  intptr_t fd = -1;
  bool IsOpen() const { return fd >= 0; }
};

Error OpenForRead(const std::string& path, FileHandle& out);

// Opens a regular file (or a link to one) for reading, as OpenForRead does,
// and refuses anything else without waiting: a FIFO would wait in its open
// for a writer and in every read for the writer's next bytes, a terminal or
// another device for input, possibly for ever. Every file that a task's
// folders hold (sources, images, workbooks, archives, the run record) is
// read through it. POSIX: opened with O_NONBLOCK and examined with fstat;
// the flag stays set (regular files' reads ignore it), and ReadSome or ReadAt
// clear it and read again should a file system refuse a read with EAGAIN.
// Read such a handle only through them. Windows: the handle's type must be a
// disk file. Error:
// "open {path}: not a regular file", or the platform's error of the open.
Error OpenRegularForRead(const std::string& path, FileHandle& out);
// The reason in that error.
inline constexpr std::string_view NOT_A_REGULAR_FILE = "not a regular file";

// A folder kept open so that the files in it can be opened by their names
// alone: the system then looks up one name per open instead of every folder
// of the path again (with a million images, most of an open's lookups).
// Where the platform has no such call (Windows), opens join the path.
struct FolderHandle {
  intptr_t fd = -1;  // -1: opens go by path
};
// Opens the folder at path (links followed); closed by CloseFolder().
Error OpenFolder(const std::string& path, FolderHandle& out);
void CloseFolder(FolderHandle& folder);
// Opens the file called name (a single name, no separator, NUL-terminated)
// in folder for reading, as OpenForRead(path) would; path is that file's
// whole path, for error texts and for platforms that open by path.
Error OpenForReadIn(const FolderHandle& folder, const char* name, const std::string& path, FileHandle& out);
// The same for a regular file only, as OpenRegularForRead; size (when not
// null) receives the file's size as FileSize would give it (POSIX: from the
// fstat that told a regular file, one call less per file).
Error OpenRegularForReadIn(const FolderHandle& folder, const char* name, const std::string& path, FileHandle& out,
                           uint64_t* size = nullptr);
// Create-or-truncate for writing, permission bits 0666.
Error CreateForWrite(const std::string& path, FileHandle& out);
// Reads up to size bytes; got = 0 at the end of the file. path is for the error text.
Error ReadSome(FileHandle& f, void* buf, size_t size, size_t& got, const std::string& path);
// Writes all bytes or fails.
Error WriteAll(FileHandle& f, const void* buf, size_t size, const std::string& path);
// Closes the handle; the error of the close is returned (callers may ignore it).
Error Close(FileHandle& f, const std::string& path);

// Reads exactly size bytes at offset, without using or moving the handle's
// position, so that several threads may read through one handle at once.
// Fewer bytes before the end of the file is an error.
Error ReadAt(FileHandle& f, uint64_t offset, void* buf, size_t size, const std::string& path);
// The size in bytes of an open file.
Error FileSize(FileHandle& f, uint64_t& size, const std::string& path);

// What the walk found for one entry, examined without following links.
struct EntryInfo {
  bool isDir = false;
  bool isLink = false;
  bool isRegular = false;
  bool sizeKnown = false;  // size holds the size of a regular file
  uint64_t size = 0;
  bool timeKnown = false;  // mtimeNs holds the modification time (POSIX; not on Windows)
  int64_t mtimeNs = 0;     // nanoseconds since the epoch
};

// Called once for every entry. info is null when the entry could not be
// examined (err says why). For a folder that cannot be listed, info is set and
// err holds the listing error. Returning an error ends the walk with it.
using WalkFn = std::function<Error(const std::string& path, const EntryInfo* info, const Error& err)>;

// Depth-first walk: the root first, then the entries of every folder in
// ascending byte order of their UTF-8 names, each folder before its contents.
// A root that is a link (or a Windows junction) to a folder is followed and
// walked as that folder; links below the root are visited as themselves and
// never descended into. For a folder whose
// listing fails, fn is called for it with the listing error and its contents
// are skipped. Returns the first error fn returned, or none.
//
// KindsOnly: an entry whose kind the folder's listing already tells (the
// directory entry type on Linux) is not examined one by one, which saves one
// system call per file: its info has no size (sizeKnown false), and an entry
// that disappears after the listing is not noticed by the walk (the caller's
// open fails instead). Other entries, and the root, are examined as usual.
enum class WalkDetail { Sizes, KindsOnly };
Error WalkTree(const std::string& root, const WalkFn& fn, WalkDetail detail = WalkDetail::Sizes);
