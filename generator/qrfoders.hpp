#pragma once

#include <cstdint>
#include <string>

#include "platform/error.hpp"

// The task's record of paths and settings. Made once per run by
// setupFolders; read-only for every thread once QrAmount is set.
struct QrFoders {
  std::string BasePath;           // the input root exactly as passed with -input
  std::string SourcePath;         // {input}/Server/task{id}
  int64_t TaskId = 0;             // the task number
  std::string QrImageFolderPath;  // {input}/Client/task{id}/qr
  std::string ZipFolderPath;      // {input}/Client/task{id}/zip
  std::string StatusFilePath;     // {input}/Client/task{id}/running.txt
  std::string ExcelFolderPath;    // {input}/Client/task{id}/excel
  std::string Prefix;             // put in front of every code; may be empty
  int64_t QrAmount = 0;           // the number of lines to take
};

// An error with one message; its error text is "[error] : " + message.
struct MyError {
  std::string ErrorString;

  std::string Text() const { return "[error] : " + ErrorString; }
  // As a plain error value carrying that text.
  Error AsError() const { return Error(Text()); }
};
