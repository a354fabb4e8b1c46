#pragma once

#include <string>
#include <vector>

#include "platform/error.hpp"
#include "platform/files.hpp"

// The two calls under WalkTree that each platform makes in its own way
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
