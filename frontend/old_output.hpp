#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/error.hpp"

// A rerun's previous output, set aside in one step and deleted while the new
// run works.
//
// Deleting a million old images takes several times as long as making them
// again (each removal waits for the disk or, on Windows, a virus scanner), so
// setup does not wait for it: the old output folder {Client}/task{id} is
// renamed to a hidden name beside it, "{Client}/.task{id}.deleting.{n}", and
// background threads delete it while the new run generates into a new, empty
// task folder. Nothing of the old run can reach the new results, since the
// new folders are made after the rename. Everything here runs under the
// task's lock, so a run only ever touches its own task's folders.

struct OldOutputState;

// The background deletion of a run; empty when nothing is being deleted. It
// owns the deletion's coordinating thread, which FinishOldOutput joins (and
// so does its destructor, when nobody did: the thread never outlives it).
struct OldOutputDeletion {
  std::unique_ptr<OldOutputState> state;
  std::string setAside;  // the hidden folder the old output went to, or empty

  OldOutputDeletion();
  ~OldOutputDeletion();
  OldOutputDeletion(OldOutputDeletion&&) noexcept;
  OldOutputDeletion& operator=(OldOutputDeletion&&) noexcept;  // finishes this one's deletion first
};

// How the old output folder is moved aside (RenameNoReplace; tests put a
// failing one in its place).
using RenameAsideFn = std::function<Error(const std::string& from, const std::string& to)>;

// Sets aside the output folder {clientFolder}/{taskName} (when there is one)
// and starts deleting it, with every hidden leftover
// "{clientFolder}/.{taskName}.deleting.{n}" (n all digits: no other name) of
// an earlier run that was killed before its deletion ended, on a background
// thread (in deletion.state). A rename that fails (on Windows: a file inside
// held open by another program; a task folder that is a mount point; a
// Client folder that takes no changes) falls back to emptying the output
// folder in place before returning, keeping the folder itself (EmptyFolder:
// a folder that would not take new files fails before anything in it is
// removed): what cannot be removed then stays and that failure is returned,
// "remove {entry}: {reason}", as the setup's error. The leftovers are
// deleted in the background in either case, by a thread of deletion.state
// that coordinates the deletion's own threads (platform/remove_tree.hpp).
// Without a thread to spare, all of it is deleted in place before returning (failures of the leftovers are
// then reported by FinishOldOutput). Deletion never leaves the tree it was
// given (see platform/remove_tree.hpp).
Error SetAsideOldOutput(const std::string& clientFolder, const std::string& taskName, OldOutputDeletion& deletion,
                        const RenameAsideFn& rename);
Error SetAsideOldOutput(const std::string& clientFolder, const std::string& taskName, OldOutputDeletion& deletion);

// Waits until the background deletion has ended. Returns what stays: for
// each hidden folder that could not be deleted completely, "{hidden folder}:
// remove {entry}: {reason}" with its first failure, joined by "；". That part
// stays under its hidden name; every later run of the task tries again.
Error FinishOldOutput(OldOutputDeletion& deletion);
