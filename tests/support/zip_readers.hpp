#pragma once

// The independent archive readers (tests/formats/zip/zip_readers.py: Python's
// zipfile, unzip with zipinfo and zip -T, 7-Zip and bsdtar) run on an archive
// from a unit test.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#ifndef _WIN32
#include <sys/wait.h>
#endif

// Tests that call the readers skip themselves on builds without them (cross
// builds run under Wine, with none of these readers).
#ifdef QRBATCH_ZIP_READERS
#define SKIP_WITHOUT_READERS() (void)0
#else
#define QRBATCH_ZIP_READERS ""
#define SKIP_WITHOUT_READERS() GTEST_SKIP() << "no archive readers in this build"
#endif

namespace zip_test {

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

}  // namespace zip_test
