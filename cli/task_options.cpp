/*
 * Builds the option table that binds command-line names to the fields of a TaskOptions, and the
 * checks run on those fields after parsing. A check is a plain value holding its verdict and its
 * line, so a program lists the ones it needs and FirstCheckFailed prints at most one.
 */
#include "cli/task_options.hpp"

#include "platform/console.hpp"

std::vector<FlagDef> TaskOptionDefs(TaskOptions& o, OptionsOf who, const char* threadHelp) {
  const bool verifier = who == OptionsOf::Verifier;
  // The entries hold pointers into o, so o must outlive the table and stay where it is.
  return {
      {"threadCount", threadHelp, &o.threadCount, nullptr},
      {"input", "请通过-input设置输入文件或者文件夹", nullptr, &o.inputFile},
      {"prefix",
       verifier ? "请通过-prefix设置二维码字符串的前缀（与生成时相同）" : "请通过-prefix设置二维码字符串的前缀",
       nullptr, &o.prefix},
      {"count",
       verifier ? "请通过-count设置文件夹下最大文件个数（与生成时相同）" : "请通过-count设置文件夹下最大文件个数",
       &o.fileCount, nullptr},
      {"taskId", "请通过-taskId设置任务Id", &o.taskId, nullptr},
      {"qrAmount",
       verifier ? "请通过 -qrAmount 设置生成二维码数量（与生成时相同）" : "请通过 -qrAmount 设置生成二维码数量",
       &o.qrAmount, nullptr},
  };
}

OptionCheck NeedTaskId(const TaskOptions& o) { return {o.taskId == 0, "请通过-taskId设置任务Id"}; }

OptionCheck NeedInput(const TaskOptions& o) { return {o.inputFile.empty(), "请通过-input设置输入文件或者文件夹"}; }

// Only 0 counts as missing; a negative amount passes this check.
OptionCheck NeedQrAmount(const TaskOptions& o) { return {o.qrAmount == 0, "必须设置qrAmount参数，否则无法正常工作"}; }

OptionCheck NeedImagesPerFolder(const TaskOptions& o) {
  // With images to make, no images per folder would divide by zero.
  return {!o.prefix.empty() && o.fileCount < 1, "请通过-count设置大于0的文件个数"};
}

bool FirstCheckFailed(std::initializer_list<OptionCheck> checks) {
  for (const OptionCheck& c : checks) {
    if (!c.failed) continue;
    PrintLine(c.line);
    return true;
  }
  return false;
}
