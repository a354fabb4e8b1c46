#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/error.hpp"
#include "platform/files.hpp"

// The calls under WalkTree that each platform makes in its own way
// (files.cpp for POSIX systems, files_win32.cpp for Windows).

// Examines one entry without following links. On failure sets err
// ("lstat <path>: <reason>") and returns false.
bool ExamineEntry(const std::string& path, EntryInfo& info, Error& err);

// Appends the names of a folder's entries, in the order the system lists
// them, without "." and "..". Errors: "open <path>: <reason>" when the folder
// cannot be opened, "readdir <path>: <reason>" when the listing breaks off.
// With kinds given, also appends, one per name, the kind that the listing
// itself tells without following links ('d' folder, 'l' link, 'f' regular
// file), or 0 where it tells none; it may leave kinds empty instead.
Error ListEntryNames(const std::string& path, std::vector<std::string>& names, std::vector<char>* kinds = nullptr);

// A folder's listing as the walk takes it: the names, and what the listing
// itself tells of each entry. It stays open while the entries are visited:
// on POSIX systems an entry is examined relative to the folder's descriptor
// (no walk of the whole path per entry), and a large folder's entries are
// examined ahead of the walk, in chunks of the walk's order, by up to one
// thread per further core, while the caller works on the entries before
// them (a walk that catches up examines the next chunk itself); on Windows the listing
// already holds every entry's kind and size, so no entry is opened or queried
// on its own (each such call passes the virus scanner's filter).
struct ExamineAhead;
struct ListedFolder {
  std::vector<std::string> names;
  std::vector<char> kinds;       // per name: 'd', 'l', 'f' as the listing tells, or 0
  std::vector<EntryInfo> infos;  // Windows: per name, from the listing; else empty
  std::vector<size_t> order;     // the walk's order: indexes of names
  int folderFd = -1;             // POSIX: the open folder, or -1
  std::unique_ptr<ExamineAhead> ahead;
  ListedFolder();
  ~ListedFolder();  // stops and joins the thread examining ahead
  ListedFolder(const ListedFolder&) = delete;
  ListedFolder& operator=(const ListedFolder&) = delete;
};

// Lists a folder (names and kinds; order is left to the caller); errors as
// ListEntryNames.
Error ListFolderEntries(const std::string& path, WalkDetail detail, ListedFolder& out);

// After order is set: starts examining the entries ahead of the walk where
// that pays (POSIX, sizes wanted, a large folder, more than one core). If no
// thread can be started, each entry is examined when the walk reaches it.
// The walk and those threads wait for each other with std::atomic::wait,
// which is safe there only because that code is never built for Windows
// (platform/listed_folder.cpp says why).
void StartExaminingAhead(ListedFolder& listing, WalkDetail detail);

// For tests: whether StartExaminingAhead starts threads. Auto: where it pays,
// as above. Off: never. On: for every folder walked with sizes (POSIX), with
// the most threads, whatever its size and the number of cores. Set it only
// while no walk runs. Windows builds examine nothing ahead in any mode.
enum class ExamineAheadMode { Auto, Off, On };
void SetExamineAheadMode(ExamineAheadMode mode);

// Examines the entry at position pos of the walk's order (its path is
// childPath) without following links, as ExamineEntry does, using what the
// listing already knows. Positions are taken in increasing order.
bool ExamineListed(ListedFolder& listing, size_t pos, WalkDetail detail, const std::string& childPath, EntryInfo& info,
                   Error& err);

#ifndef _WIN32
struct stat;
// What an lstat told of an entry.
void EntryInfoFromStat(const struct stat& st, EntryInfo& info);
#endif
