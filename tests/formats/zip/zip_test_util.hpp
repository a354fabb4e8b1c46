#pragma once

// Helpers shared by the ZIP writer's and the folder archiver's tests: scratch
// folders, files, and the independent readers (zip_readers.py).

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#ifndef _WIN32
#include <sys/wait.h>
#endif

// Tests that call the readers skip themselves on builds without them (cross
// builds run under Wine, with no Python, unzip or 7-Zip).
#ifdef QRBATCH_ZIP_READERS
#define SKIP_WITHOUT_READERS() (void)0
#else
#define QRBATCH_ZIP_READERS ""
#define SKIP_WITHOUT_READERS() GTEST_SKIP() << "no archive readers in this build"
#endif

namespace ziptest {

// A fresh, empty scratch folder for one test (UTF-8 path).
inline std::string ScratchDir(const std::string& name) {
  auto p = std::filesystem::temp_directory_path() / ("qrbatch_zip_" + name);
  std::filesystem::remove_all(p);
  std::filesystem::create_directories(p);
  auto s = p.u8string();
  return std::string(s.begin(), s.end());
}

inline std::filesystem::path U8(const std::string& path) {
  return std::filesystem::path(std::u8string(path.begin(), path.end()));
}

inline void PutFile(const std::string& path, const std::string& content) {
  std::filesystem::create_directories(U8(path).parent_path());
  std::ofstream out(U8(path), std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  ASSERT_TRUE(out.good()) << path;
}

inline std::string GetFile(const std::string& path) {
  std::ifstream in(U8(path), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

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

struct ReaderResult {
  int status = -1;
  std::string output;  // the entry names, one a line, or what failed
};

// Runs zip_readers.py (see there for the flags) on archive.
inline ReaderResult RunReaders(const std::string& archive, const std::string& root, const std::string& flags = "") {
  ReaderResult r;
#ifdef _WIN32
  (void)archive, (void)root, (void)flags;
  r.output = "no readers on Windows";
  return r;
#else
  std::string cmd = "/usr/bin/python3 '" + std::string(QRBATCH_ZIP_READERS) + "' '" + archive + "'";
  if (!root.empty()) cmd += " '" + root + "'";
  cmd += " " + flags + " 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  if (p == nullptr) return r;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.output.append(buf, n);
  int st = pclose(p);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
#endif
}

}  // namespace ziptest
