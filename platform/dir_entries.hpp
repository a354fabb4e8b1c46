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
Error ListEntryNames(const std::string& path, std::vector<std::string>& names);
