// The portable part of RemoveTree and EmptyFolder: the folders of a tree
// shared out to the threads, each removed once everything in it is gone, and
// the folders' holds (descriptors on Linux) kept few. The calls that touch
// the file system are each platform's (remove_tree_os.hpp):
// remove_tree_linux.cpp and remove_tree_win32.cpp.
#include "platform/remove_tree.hpp"

#include <algorithm>
#include <condition_variable>
#include <list>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/paths.hpp"
#include "platform/remove_tree_os.hpp"
#include "platform/threads.hpp"

namespace {

// Folders kept open while they wait for their subfolders (each holds a
// descriptor on Linux); past this many, the least recently used is closed
// and opened again from its parent when it is needed. A rerun's tree keeps
// two waiting (the old output folder and qr/); only a tree nested deeper
// than this gets here. The deletion runs beside a run whose image workers
// need descriptors of their own.
constexpr size_t MAX_IDLE_FOLDERS = 32;

// The name of the folder EmptyFolder makes and removes before it removes
// anything: no run makes it.
constexpr std::string_view PROBE_NAME = ".qrbatch-write-check";

struct Removal {
  std::mutex mu;
  std::condition_variable cv;
  std::vector<std::unique_ptr<RemovalNode>> nodes;  // owned here until the end
  std::vector<RemovalNode*> todo;                   // taken from the back: depth first
  std::list<RemovalNode*> idle;                     // open and unused, least recently used first
  RemovalNode* root = nullptr;
  bool keepRoot = false;
  size_t busy = 0;     // threads inside a folder
  RemovalError first;  // the first failure met

  void record(RemovalError e) {
    if (e && !first) first = std::move(e);
  }
};

// The functions below are called with r.mu held.

void leaveIdle(Removal& r, RemovalNode* node) {
  if (!node->idle) return;
  r.idle.erase(node->idleAt);
  node->idle = false;
}

void closeHold(Removal& r, RemovalNode* node) {
  leaveIdle(r, node);
  if (node->open) CloseFolder(*node);
  node->open = false;
}

// Done with node's hold for now: it waits, open, among the idle ones, of
// which the oldest past MAX_IDLE_FOLDERS are closed.
void release(Removal& r, RemovalNode* node) {
  if (--node->users > 0) return;
  node->idleAt = r.idle.insert(r.idle.end(), node);
  node->idle = true;
  while (r.idle.size() > MAX_IDLE_FOLDERS) closeHold(r, r.idle.front());
}

// Makes node's hold usable by the caller until release: opened again, with
// any closed folders above it, from the nearest open one down. Opening takes
// a system call under the lock, which only a tree deeper than
// MAX_IDLE_FOLDERS ever needs.
RemovalError acquire(Removal& r, RemovalNode* node) {
  std::vector<RemovalNode*> closed;
  for (RemovalNode* n = node; n != nullptr && !n->open; n = n->parent) closed.push_back(n);
  for (auto it = closed.rbegin(); it != closed.rend(); ++it) {
    RemovalNode* n = *it;
    if (RemovalError e = ReopenFolder(*n)) {
      for (auto back = closed.rbegin(); back != it; ++back) release(r, *back);
      return e;
    }
    n->open = true;
    ++n->users;  // held until the one below is open
  }
  for (RemovalNode* n : closed) {
    if (n != node) release(r, n);
  }
  if (closed.empty()) {
    leaveIdle(r, node);
    ++node->users;
  }
  return {};
}

// Called once node's count reached zero: removes it unless something inside
// stayed, then settles its parents the same way.
void settle(Removal& r, std::unique_lock<std::mutex>& lock, RemovalNode* node) {
  while (node != nullptr) {
    closeHold(r, node);
    if (!node->failed && !node->handled && !(node == r.root && r.keepRoot)) {
      RemovalError e = node->parent != nullptr ? acquire(r, node->parent) : RemovalError();
      const bool held = node->parent != nullptr && !e;
      if (!e) {
        lock.unlock();
        e = RemoveEmptyFolder(*node);
        lock.lock();
      }
      if (held) release(r, node->parent);
      if (e) {
        node->failed = true;
        r.record(std::move(e));
      }
    }
    RemovalNode* parent = node->parent;
    if (parent == nullptr) return;
    if (node->failed) parent->failed = true;
    if (--parent->pending != 0) return;
    node = parent;
  }
}

// Reaches node (the root is reached before the threads start) and lists
// it, with its hold in use; adds its subfolders to the work.
void visit(Removal& r, std::unique_lock<std::mutex>& lock, RemovalNode* node) {
  RemovalError e;
  bool entered = false;
  if (node == r.root) {
    e = acquire(r, node);
    entered = !e;
  } else if (!(e = acquire(r, node->parent))) {
    lock.unlock();
    Reached reached = Reached::Handled;
    e = ReachSubfolder(*node, *r.root, reached);
    lock.lock();
    release(r, node->parent);
    entered = reached == Reached::Folder;
    if (entered) {
      node->open = true;
      node->users = 1;
    } else {
      node->handled = true;
    }
  }
  if (e) {
    node->failed = true;
    r.record(std::move(e));
  }
  if (!entered) return;
  lock.unlock();
  std::vector<std::string> subfolders;
  e = ClearFolderFiles(*node, subfolders);
  lock.lock();
  if (e) {
    node->failed = true;
    r.record(std::move(e));
  }
  node->pending += subfolders.size();
  for (std::string& name : subfolders) {
    auto child = std::make_unique<RemovalNode>();
    child->name = std::move(name);
    child->parent = node;
    child->pending = 1;
    r.todo.push_back(child.get());
    r.nodes.push_back(std::move(child));
  }
  release(r, node);
}

void work(Removal& r) {
  std::unique_lock<std::mutex> lock(r.mu);
  for (;;) {
    r.cv.wait(lock, [&] { return !r.todo.empty() || r.busy == 0; });
    if (r.todo.empty()) return;  // nothing left and nobody who could add more
    RemovalNode* node = r.todo.back();
    r.todo.pop_back();
    ++r.busy;
    visit(r, lock, node);
    if (--node->pending == 0) settle(r, lock, node);
    --r.busy;
    r.cv.notify_all();
  }
}

RemovalError removeBelow(const std::string& path, int threads, bool keepRoot) {
  Removal r;
  auto root = std::make_unique<RemovalNode>();
  root->name = path;
  root->pending = 1;
  Reached reached = Reached::Handled;
  if (RemovalError e = ReachRoot(*root, keepRoot, reached)) return e;
  if (reached != Reached::Folder) return {};
  root->open = true;
  if (keepRoot) {
    if (RemovalError e = ProbeNewEntry(*root, std::string(PROBE_NAME))) {
      CloseFolder(*root);
      return e;
    }
  }
  r.root = root.get();
  r.keepRoot = keepRoot;
  r.todo.push_back(root.get());
  r.nodes.push_back(std::move(root));
  // Helpers the system refuses are done without: the calling thread alone
  // still removes everything.
  std::vector<std::thread> helpers;
  helpers.reserve(static_cast<size_t>(std::max(threads, 1)));
  for (int i = 1; i < threads; ++i) {
    std::thread t;
    if (StartThread([&r] { work(r); }, t)) break;
    helpers.push_back(std::move(t));
  }
  work(r);
  for (std::thread& t : helpers) t.join();
  return std::move(r.first);
}

}  // namespace

std::string NodePath(const RemovalNode& node) {
  std::vector<const RemovalNode*> chain;
  for (const RemovalNode* n = &node; n != nullptr; n = n->parent) chain.push_back(n);
  std::string path = chain.back()->name;
  for (auto it = chain.rbegin() + 1; it != chain.rend(); ++it) path = JoinPath({path, (*it)->name});
  return path;
}

RemovalError RemoveTree(const std::string& path, int threads) { return removeBelow(path, threads, false); }

RemovalError EmptyFolder(const std::string& path, int threads) { return removeBelow(path, threads, true); }
