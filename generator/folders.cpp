/*
 * Makes the main folder, then the others; a failure leaves those already made in place.
 */
#include "generator/folders.hpp"

#include "platform/files.hpp"

Error CreateFolder(const std::string& path, const std::vector<std::string>& otherPath) {
  if (Error e = MakeDirAll(path)) return e;
  for (const std::string& p : otherPath) {
    if (Error e = MakeDirAll(p)) return e;
  }
  return {};
}
