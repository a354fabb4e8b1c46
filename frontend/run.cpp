#include "frontend/run.hpp"

#include <optional>

#include "frontend/flags.hpp"
#include "frontend/heartbeat.hpp"
#include "frontend/numfmt.hpp"
#include "frontend/progress.hpp"
#include "frontend/task_folders.hpp"
#include "generator/qrgenerator.hpp"
#include "generator/qrzip.hpp"
#include "generator/shortfall.hpp"
#include "platform/clock.hpp"
#include "platform/console.hpp"

namespace {

// The task's record and the heartbeat counter live as long as the process:
// the heartbeat and the image workers read them until it ends.
QrFoders& processFolders() {
  static QrFoders folders;
  return folders;
}

int64_t& processCounter() {
  static int64_t counter = 1;
  return counter;
}

void reportArchiveFailure(const std::string& archivePath, const Error& err) {
  if (err) PrintShortfall("压缩文件失败 " + archivePath + "：" + err.Text());
}

}  // namespace

int RunTool(const std::vector<std::string>& args) {
  Options opts;
  const std::string programPath = args.empty() ? "qrbatch" : args[0];
  std::vector<std::string> rest(args.empty() ? args.begin() : args.begin() + 1, args.end());
  ParseOutcome parsed = ParseOptions(rest, opts);
  if (parsed.status == ParseStatus::Help) {
    WriteStderr(UsageText(programPath));
    return EXIT_USAGE;
  }
  if (parsed.status == ParseStatus::Failed) {
    WriteStderr(parsed.message + "\n" + UsageText(programPath));
    return EXIT_USAGE;
  }

  if (opts.taskId == 0) {
    PrintLine("请通过-taskId设置任务Id");
    return EXIT_INCOMPLETE;
  }
  if (opts.inputFile.empty()) {
    PrintLine("请通过-input设置输入文件或者文件夹");
    return EXIT_INCOMPLETE;
  }
  if (opts.qrAmount == 0) {
    PrintLine("必须设置qrAmount参数，否则无法正常工作");
    return EXIT_INCOMPLETE;
  }
  // With images to make, no workers would hang the run and no images per
  // folder would divide by zero.
  if (!opts.prefix.empty() && opts.threadCount < 1) {
    PrintLine("请通过-threadCount设置大于0的线程数量");
    return EXIT_INCOMPLETE;
  }
  if (!opts.prefix.empty() && opts.fileCount < 1) {
    PrintLine("请通过-count设置大于0的文件个数");
    return EXIT_INCOMPLETE;
  }

  SetupResult setup = setupFolders(opts.inputFile, opts.taskId, opts.prefix);
  if (setup.err) {
    PrintLine({"初始化文件夹出错，error：", setup.err.Text()});
    return EXIT_INCOMPLETE;
  }
  // The task lock stays held (its handle open) until the process ends.
  static FileLock taskLock;
  taskLock = setup.taskLock;
  QrFoders& folders = processFolders();
  folders = std::move(*setup.folders);
  folders.QrAmount = opts.qrAmount;

  if (Error e = StartHeartbeat(folders, processCounter())) {
    PrintLine("[error] : 无法启动心跳线程：" + e.Text());
    return EXIT_INCOMPLETE;
  }
  ProgressDisplay progress = StartProgress();

  int64_t startTime = NowNs();
  PrintLine("开始生成二维码");
  GenerateResult gen = GenerateCodesForTag(folders, opts.threadCount, opts.fileCount);
  if (gen.err) {
    StopProgress(progress);
    PrintLine({"生成二维码错误，error : ", gen.err.Text()});
    return EXIT_INCOMPLETE;
  }
  PrintLine({"完成二维码生成工作，耗时：", FormatElapsed(startTime, NowNs()), "s"});

  startTime = NowNs();
  SetProgressPhase(progress, ProgressPhase::Packaging);
  PrintLine("开始压缩，比较耗时，请耐心等待");
  reportArchiveFailure(ExcelArchivePath(folders), ArchiveExcel(folders));
  if (!opts.prefix.empty()) reportArchiveFailure(ImageArchivePath(folders), ArchiveFile(folders, gen.spill.get()));
  gen.spill.reset();  // closing the spill file deletes it
  StopProgress(progress);
  PrintLine({"完成压缩工作，耗时：", FormatElapsed(startTime, NowNs()), "s"});
  return HadShortfall() ? EXIT_INCOMPLETE : EXIT_COMPLETE;
}
