/*
 * Adapts the project's archive reader to plain ReadEntry records and supplies the file helpers for
 * writing an archive and reading it back.
 */
#include "zip_reader.hpp"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "formats/zip/zip_reader.hpp"

bool ReadZip(const std::string& file, std::vector<ReadEntry>& entries, std::string& why) {
  entries.clear();
  std::vector<zip::Member> members;
  // On failure entries stays empty, since it is filled only after the whole archive passes.
  if (Error e = zip::ReadArchive(file, members)) {
    why = e.Text();
    return false;
  }
  for (zip::Member& m : members) entries.push_back(ReadEntry{std::move(m.name), m.flags, std::move(m.data)});
  return true;
}

bool ReadWholeFile(const std::string& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

// Creates nothing; stem "a" in process 42 gives "a-42", the same on every call.
std::string ScratchPath(const std::string& stem) {
  return (std::filesystem::temp_directory_path() / (stem + "-" + std::to_string(getpid()))).string();
}
