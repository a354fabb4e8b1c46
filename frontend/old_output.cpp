#include "frontend/old_output.hpp"

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "platform/dir_entries.hpp"
#include "platform/files.hpp"
#include "platform/paths.hpp"
#include "platform/remove_tree.hpp"
#include "platform/threads.hpp"

// Threads of one deletion. A removal of an image written long ago mostly
// waits (for the disk's metadata and discards, for a virus scanner on
// Windows), so many removals in flight beat one per core, while a waiting
// thread costs the generating run nothing but its stack and the listing of
// the folder it holds: measured in bench/README.md ("Reruns").
constexpr int DELETION_THREADS = 16;

struct OldOutputState {
  std::thread coordinator;  // joinable until FinishOldOutput
  Error failure;            // what stays: written by the coordinator, read once it is joined
};

OldOutputDeletion::OldOutputDeletion() = default;
OldOutputDeletion::~OldOutputDeletion() { (void)FinishOldOutput(*this); }
OldOutputDeletion::OldOutputDeletion(OldOutputDeletion&&) noexcept = default;
OldOutputDeletion& OldOutputDeletion::operator=(OldOutputDeletion&& other) noexcept {
  if (this != &other) {
    (void)FinishOldOutput(*this);
    state = std::move(other.state);
    setAside = std::move(other.setAside);
  }
  return *this;
}

namespace {

std::string leftoverPrefix(const std::string& taskName) { return "." + taskName + ".deleting."; }

// The number n of a leftover's name ".{taskName}.deleting.{n}" (n one or
// more digits, nothing else), or -1 for any other name; n past 18 digits
// counts as 0 (a leftover all the same, but no base for the next number).
int64_t leftoverNumber(const std::string& name, const std::string& taskName) {
  const std::string prefix = leftoverPrefix(taskName);
  if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) return -1;
  const std::string_view digits = std::string_view(name).substr(prefix.size());
  int64_t n = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return -1;
    if (digits.size() <= 18) n = n * 10 + (c - '0');
  }
  return n;
}

// The hidden leftovers of this task in clientFolder and the number for the
// next one (one more than the largest there).
std::vector<std::string> findLeftovers(const std::string& clientFolder, const std::string& taskName, int64_t& next) {
  std::vector<std::string> names;
  next = 1;
  // An unreadable Client folder was already refused by the lock's creation;
  // a listing that breaks off finds fewer leftovers, for the next run.
  (void)ListEntryNames(clientFolder, names);
  std::vector<std::string> found;
  for (const std::string& name : names) {
    const int64_t n = leftoverNumber(name, taskName);
    if (n < 0) continue;
    next = std::max(next, n + 1);
    found.push_back(JoinPath({clientFolder, name}));
  }
  std::sort(found.begin(), found.end());
  return found;
}

// Deletes each folder, and says what stays of those that could not be
// deleted completely: "{folder}: {first failure}" each, joined by "；".
Error deleteAll(const std::vector<std::string>& folders) {
  std::string stays;
  for (const std::string& folder : folders) {
    const RemovalError e = RemoveTree(folder, DELETION_THREADS);
    if (!e) continue;
    if (!stays.empty()) stays += "；";
    stays += folder + ": " + e.Text();
  }
  return Error(stays);
}

}  // namespace

Error SetAsideOldOutput(const std::string& clientFolder, const std::string& taskName, OldOutputDeletion& deletion,
                        const RenameAsideFn& rename) {
  int64_t next = 1;
  std::vector<std::string> toDelete = findLeftovers(clientFolder, taskName, next);
  const std::string outputFolder = JoinPath({clientFolder, taskName});
  const std::string aside = JoinPath({clientFolder, leftoverPrefix(taskName) + std::to_string(next)});
  if (!rename(outputFolder, aside)) {
    // Out of sight on Windows too, where a leading "." hides nothing; a
    // folder left visible costs nothing else, so a failure is not reported.
    (void)HidePath(aside);
    deletion.setAside = aside;
    toDelete.push_back(aside);
  } else if (const RemovalError e = EmptyFolder(outputFolder, DELETION_THREADS)) {
    // Not renamed (or not there at all): emptied in place and kept, and what
    // cannot be removed stops the run before anything old mixes into the
    // new one. A folder that would not take the new run's files is found
    // before anything in it is removed.
    return Error(e.Text());
  }
  deletion.state = std::make_unique<OldOutputState>();
  if (toDelete.empty()) return {};
  OldOutputState* state = deletion.state.get();
  if (StartThread([state, toDelete] { state->failure = deleteAll(toDelete); }, state->coordinator)) {
    state->failure = deleteAll(toDelete);  // no thread to spare: at once
  }
  return {};
}

Error SetAsideOldOutput(const std::string& clientFolder, const std::string& taskName, OldOutputDeletion& deletion) {
  return SetAsideOldOutput(clientFolder, taskName, deletion, RenameNoReplace);
}

Error FinishOldOutput(OldOutputDeletion& deletion) {
  if (!deletion.state) return {};
  if (deletion.state->coordinator.joinable()) deletion.state->coordinator.join();
  return deletion.state->failure;
}
