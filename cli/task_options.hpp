#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "cli/flags.hpp"

// The options both programs take for a task, spelled, parsed and defaulted
// alike (qrbatch-verify takes those of the run it checks), and the checks
// of them that both make, each with its one console line.

// Images per numbered subfolder when -count is not given.
inline constexpr int64_t DEFAULT_IMAGES_PER_FOLDER = 10000;

struct TaskOptions {
  int64_t threadCount = 0;  // each program sets its own default
  std::string inputFile;
  std::string prefix;
  int64_t fileCount = DEFAULT_IMAGES_PER_FOLDER;
  int64_t taskId = 0;
  int64_t qrAmount = 0;
};

// Whose table: the help texts of qrbatch-verify say that an option must be
// given as it was for the run.
enum class OptionsOf { Generator, Verifier };

// The table of the six task options bound to o, in the order both programs
// declare them; threadHelp is the help of -threadCount, which means another
// thing in each program.
std::vector<FlagDef> TaskOptionDefs(TaskOptions& o, OptionsOf who, const char* threadHelp);

// One check of the options before a program does anything: failed, and the
// line it prints then on standard output.
struct OptionCheck {
  bool failed = false;
  const char* line = "";
};

// The checks both programs make, with their lines.
OptionCheck NeedTaskId(const TaskOptions& o);  // "请通过-taskId设置任务Id" when -taskId is 0
OptionCheck NeedInput(const TaskOptions& o);  // "请通过-input设置输入文件或者文件夹" when -input is empty
OptionCheck NeedQrAmount(const TaskOptions& o);  // "必须设置qrAmount参数，否则无法正常工作" when -qrAmount is 0
// "请通过-count设置大于0的文件个数" when there are images (a prefix) and -count < 1.
OptionCheck NeedImagesPerFolder(const TaskOptions& o);

// Prints the line of the first failed check, in the order given; returns
// whether one failed.
bool FirstCheckFailed(std::initializer_list<OptionCheck> checks);
