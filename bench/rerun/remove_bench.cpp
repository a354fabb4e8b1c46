// One deletion of a tree, timed by the caller (bench/rerun/run.py):
//
//   remove_bench std PATH            std::filesystem::remove_all (examines every entry)
//   remove_bench tree PATH THREADS   RemoveTree: folder listings' entry kinds,
//                                    THREADS threads on separate folders
//
// Prints nothing on success; an error on standard error and status 1.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "platform/remove_tree.hpp"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: remove_bench std|tree PATH [THREADS]\n");
    return 2;
  }
  const std::string mode = argv[1];
  const std::string path = argv[2];
  if (mode == "std") {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
    if (ec) {
      std::fprintf(stderr, "remove %s: %s\n", path.c_str(), ec.message().c_str());
      return 1;
    }
    return 0;
  }
  if (mode == "tree" && argc >= 4) {
    if (const RemovalError e = RemoveTree(path, std::atoi(argv[3]))) {
      std::fprintf(stderr, "%s\n", e.Text().c_str());
      return 1;
    }
    return 0;
  }
  std::fprintf(stderr, "unknown mode %s\n", mode.c_str());
  return 2;
}
