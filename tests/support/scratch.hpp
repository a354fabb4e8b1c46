#pragma once

// Scratch folders and files for tests, through std::filesystem so that they
// do not depend on the platform layer under test. Paths are UTF-8 strings.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

namespace test_support {

inline std::filesystem::path U8(const std::string& path) {
  return std::filesystem::path(std::u8string(path.begin(), path.end()));
}

inline std::string FromFsPath(const std::filesystem::path& p) {
  const std::u8string s = p.u8string();
  return std::string(s.begin(), s.end());
}

// A fresh, empty folder "qrbatch_<name>" in the temporary folder, as an
// absolute path. Names must differ between tests that may run at once (CTest
// runs test executables in parallel).
inline std::string ScratchDir(const std::string& name) {
  const auto p = std::filesystem::absolute(std::filesystem::temp_directory_path() / ("qrbatch_" + name));
  std::filesystem::remove_all(p);
  std::filesystem::create_directories(p);
  return FromFsPath(p);
}

// Writes content as the whole file at path, creating its missing parents.
inline void PutFile(const std::string& path, const std::string& content) {
  std::filesystem::create_directories(U8(path).parent_path());
  std::ofstream out(U8(path), std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  ASSERT_TRUE(out.good()) << path;
}

// The bytes of the file at path (empty when it cannot be read).
inline std::string GetFile(const std::string& path) {
  std::ifstream in(U8(path), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Whether anything (a dangling link included) is at path.
inline bool Exists(const std::string& path) {
  std::error_code ec;
  return std::filesystem::symlink_status(U8(path), ec).type() != std::filesystem::file_type::not_found;
}

// Bytes that Deflate cannot shrink (seeded, so runs repeat).
inline std::string RandomBytes(size_t n, uint32_t seed) {
  std::mt19937 gen(seed);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(gen() & 0xFF);
  return s;
}

// Text that compresses well but not to nothing.
inline std::string Wordy(size_t n, uint32_t seed) {
  static const char* const WORDS[] = {"qr ", "code ", "batch ", "image ", "sheet ", "zip ", "\n"};
  std::mt19937 gen(seed);
  std::string s;
  while (s.size() < n) s += WORDS[gen() % 7];
  s.resize(n);
  return s;
}

}  // namespace test_support
