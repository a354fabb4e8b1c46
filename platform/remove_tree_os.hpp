#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <string>
#include <vector>

#include "platform/remove_tree.hpp"

// The calls under RemoveTree that each platform makes in its own way
// (remove_tree_linux.cpp, remove_tree_win32.cpp), on the folders of the tree
// as the portable part (remove_tree.cpp) keeps them.

// The platform's hold on a folder of the tree. Linux: its open descriptor and
// the identity it had when first opened (device, inode, and the mount it is
// on where the system tells it). Windows goes by path and holds nothing.
struct FolderHold {
  int fd = -1;
  uint64_t dev = 0, ino = 0, mount = 0;
  bool mountKnown = false;
};

// One folder of the tree. The fields below the hold are the portable part's,
// guarded by its lock.
struct RemovalNode {
  RemovalNode* parent = nullptr;  // null for the root
  std::string name;               // the root: its whole path
  FolderHold hold;
  bool open = false;  // hold is open
  int users = 0;      // threads using hold (or, for a parent, its children's calls)
  bool idle = false;  // open and unused: in the list of idle folders at idleAt
  std::list<RemovalNode*>::iterator idleAt;
  size_t pending = 0;    // what must end before the folder itself can go
  bool failed = false;   // something inside stays: the folder stays too
  bool handled = false;  // nothing left to remove here (gone, or dealt with when reached)
};

// The whole path of a node (the root's name joined with the names below it).
std::string NodePath(const RemovalNode& node);

// What reaching a folder of the tree found.
enum class Reached {
  Folder,  // a folder of the tree: open, to be listed
  Handled  // nothing to enter: missing, removed as a file or link, or left alone
           // (a mount point, or what could not be examined: the failure says so)
};

// Reaches the root at root.name, examined without following links: a
// folder is opened; a file or link is removed; with keepRoot false a root
// that is a mount point is left alone (see remove_tree.hpp).
RemovalError ReachRoot(RemovalNode& root, bool keepRoot, Reached& reached);

// Reaches node, a subfolder that its parent's listing named; the parent is
// open. A folder on another device or mount than root is not entered: its
// name is removed if the system lets it, otherwise that is the failure.
RemovalError ReachSubfolder(RemovalNode& node, const RemovalNode& root, Reached& reached);

// Opens a folder again that was reached before and closed meanwhile (its
// parent open); it must be the same folder: "open {path}: ..." otherwise.
RemovalError ReopenFolder(RemovalNode& node);
void CloseFolder(RemovalNode& node);

// Lists the open folder once and removes every entry in it that is not a
// folder (files, links, junctions), keeping on after a failure; appends the
// names of its subfolders to subfolders, each once. Returns the first
// failure: "readdir {path}" when the listing breaks off (what was listed is
// still handled), "remove {entry}" for an entry that cannot be removed. An
// entry that is gone meanwhile is no failure.
RemovalError ClearFolderFiles(RemovalNode& node, std::vector<std::string>& subfolders);

// Removes the empty folder node (its parent open, unless it is the root);
// gone meanwhile is no failure. Failure: "remove {path}: ...".
RemovalError RemoveEmptyFolder(const RemovalNode& node);

// Makes the folder name in the open folder node and removes it again:
// "mkdir {path}: ..." or "remove {path}: ..." when either fails.
RemovalError ProbeNewEntry(const RemovalNode& node, const std::string& name);
