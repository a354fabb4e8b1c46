#pragma once

#include <string>
#include <vector>

#include "platform/error.hpp"

// The calls under RemoveTree that each platform makes in its own way
// (remove_tree.cpp for POSIX systems, remove_tree_win32.cpp for Windows).

// What the root of a removal is, examined without following links.
enum class RootKind { Missing, Folder, Other };
// Sets kind, or returns "remove {path}: {reason}" when it cannot be examined.
Error ExamineRemovalRoot(const std::string& path, RootKind& kind);

// Lists the folder at path once and removes every entry in it that is not a
// folder (files, links, junctions), keeping on after a failure; appends the
// names of its subfolders to subfolders. Returns the first failure: "open" or
// "readdir {path}" when the folder cannot be listed (what was listed is still
// handled), "remove {entry}" for an entry that cannot be removed. An entry
// that is gone meanwhile is no failure.
Error ClearFolderFiles(const std::string& path, std::vector<std::string>& subfolders);

// Removes an empty folder, or a file or link (the root of a removal that is
// not a folder); gone meanwhile is no failure. Error: "remove {path}: ...".
Error RemoveEmptyFolder(const std::string& path);
Error RemoveNonFolder(const std::string& path);
