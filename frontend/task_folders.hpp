#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "frontend/old_output.hpp"
#include "generator/qrfoders.hpp"
#include "platform/error.hpp"
#include "platform/file_lock.hpp"

struct SetupResult {
  std::optional<QrFoders> folders;  // set on success, with QrAmount still 0
  Error err;
  FileLock taskLock;  // held on success: keep it open until the process ends
  // The previous output being deleted in the background (also after a
  // failure): FinishOldOutput before the process ends.
  OldOutputDeletion oldOutput;
  // On failure: the output folder was made (after the old one was set
  // aside) before the failure, so that the run record can go there.
  bool outputMade = false;
};

// Checks the task's source folder {input}/Server/task{id}, takes the task's
// lock {input}/Client/task{id}.lock (creating {input}/Client and the lock file
// when missing; see file_lock.hpp), sets the output folder
// {input}/Client/task{id} aside with everything below it to be deleted in the
// background (see frontend/old_output.hpp), recreates it empty with its qr,
// zip and excel folders, and returns the task's record. An output folder
// that cannot be set aside is emptied in place and kept instead. A missing
// source folder fails with "[error] : 输入文件或文件夹不存在，请检查", one that
// is not a folder (nor a link to one) with
// "[error] : 输入的源文件夹是一个文件，不是文件夹，请检查", and both touch
// nothing. A lock held by another run (of this task, in any process) or by a
// verification (qrbatch-verify holds it shared) fails with an "[error] : "
// text naming the task, the holder and the lock file and touches nothing
// either. An old output folder that can be neither set aside nor emptied
// completely fails with the platform's error, so that no earlier run's files
// mix into this run.
SetupResult setupFolders(const std::string& input, int64_t taskId, const std::string& prefix);
