#include "frontend/run.hpp"

#include <optional>

#include "build_info.hpp"
#include "cli/numfmt.hpp"
#include "cli/program.hpp"
#include "frontend/heartbeat.hpp"
#include "frontend/old_output.hpp"
#include "frontend/options.hpp"
#include "frontend/progress.hpp"
#include "frontend/task_folders.hpp"
#include "generator/generation_counts.hpp"
#include "generator/qrgenerator.hpp"
#include "generator/qrzip.hpp"
#include "generator/shortfall.hpp"
#include "layout/run_record.hpp"
#include "layout/task_layout.hpp"
#include "platform/clock.hpp"
#include "platform/console.hpp"
#include "text/quote.hpp"

namespace {

// The task's record and the heartbeat counter live as long as the process:
// the heartbeat reads them until it ends (the one background thread that
// lives on the process's lifetime; every other keeps what it uses through a
// shared_ptr).
QrFoders& processFolders() {
  static QrFoders folders;
  return folders;
}

int64_t& processCounter() {
  static int64_t counter = 1;
  return counter;
}

// Waits for the previous output's background deletion. What could not be
// deleted is printed, once, but leaves the exit status alone: it is no part
// of this run's results, which are complete without it (the next run of the
// task tries again, which promises nothing: a mount point stays until it is
// unmounted).
void finishOldOutput(OldOutputDeletion& oldOutput) {
  if (Error e = FinishOldOutput(oldOutput)) {
    PrintLine("[error] : 上次运行的输出未能全部删除，留下的部分：" + ConsoleText(e.Text()));
  }
}

void reportArchiveFailure(const std::string& archivePath, const Error& err) {
  if (err) PrintShortfall("压缩文件失败 " + archivePath + "：" + err.Text());
}

// The end of every run that got past its folder setup (or failed in it
// after the output folder was made): writes the run record with the exit
// status and the line of the failure that stopped the run, if one did, and
// returns that status (1 when the record could not be written: the run's
// proof would be missing).
int finishRun(const Options& opts, int status, const GenerationCounts& counts, const std::string& stopError = {}) {
  RunRecord r;
  r.version = build_info::VERSION;
  r.commit = build_info::COMMIT;
  r.options = {opts.taskId, opts.inputFile, opts.prefix, opts.qrAmount, opts.threadCount, opts.fileCount};
  r.linesTaken = counts.linesTaken.load(std::memory_order_relaxed);
  r.imagesWritten = static_cast<int64_t>(counts.imagesWritten.load(std::memory_order_relaxed));
  r.workbooks = counts.workbooksSaved.load(std::memory_order_relaxed);
  r.shortfalls = ShortfallCount();
  r.firstShortfalls = FirstShortfalls();
  r.exitStatus = status;
  r.stopError = stopError;
  if (Error e = WriteRunRecord(OutputFolderPath(opts.inputFile, opts.taskId), r)) {
    PrintLine("[error] : 写入运行记录失败，" + ConsoleText(e.Text()));
    return EXIT_INCOMPLETE;
  }
  return status;
}

}  // namespace

int RunTool(const std::vector<std::string>& args) {
  Options opts, defaults;
  if (auto status = ParseCommandLine(args, "qrbatch", OptionDefs(opts), OptionDefs(defaults), EXIT_USAGE))
    return *status;
  // With images to make, no workers would hang the run.
  const OptionCheck needWorkers{!opts.prefix.empty() && opts.threadCount < 1, "请通过-threadCount设置大于0的线程数量"};
  if (FirstCheckFailed({NeedTaskId(opts), NeedInput(opts), NeedQrAmount(opts), needWorkers, NeedImagesPerFolder(opts)}))
    return EXIT_INCOMPLETE;

  // What the generation does, counted for the progress line and the record.
  const auto counts = std::make_shared<GenerationCounts>();
  SetupResult setup = setupFolders(opts.inputFile, opts.taskId, opts.prefix);
  OldOutputDeletion oldOutput = std::move(setup.oldOutput);
  if (setup.err) {
    const std::string line = "初始化文件夹出错，error： " + ConsoleText(setup.err.Text());
    PrintLine(line);
    finishOldOutput(oldOutput);
    return setup.outputMade ? finishRun(opts, EXIT_INCOMPLETE, *counts, line) : EXIT_INCOMPLETE;
  }
  // The task lock stays held (its handle open) until the process ends.
  static FileLock taskLock;
  taskLock = setup.taskLock;
  QrFoders& folders = processFolders();
  folders = std::move(*setup.folders);
  folders.QrAmount = opts.qrAmount;

  if (Error e = StartHeartbeat(folders, processCounter())) {
    const std::string line = "[error] : 无法启动心跳线程：" + ConsoleText(e.Text());
    PrintLine(line);
    finishOldOutput(oldOutput);
    return finishRun(opts, EXIT_INCOMPLETE, *counts, line);
  }
  ProgressDisplay progress = StartProgress(counts);

  int64_t startTime = NowNs();
  PrintLine("开始生成二维码");
  GenerateResult gen = GenerateCodesForTag(folders, opts.threadCount, opts.fileCount, counts);
  if (gen.err) {
    StopProgress(progress);
    const std::string line = "生成二维码错误，error :  " + ConsoleText(gen.err.Text());
    PrintLine(line);
    finishOldOutput(oldOutput);
    return finishRun(opts, EXIT_INCOMPLETE, *counts, line);
  }
  PrintLine({"完成二维码生成工作，耗时：", FormatElapsed(startTime, NowNs()), "s"});

  startTime = NowNs();
  SetProgressPhase(progress, ProgressPhase::Packaging);
  PrintLine("开始压缩，比较耗时，请耐心等待");
  reportArchiveFailure(ExcelArchivePath(folders), ArchiveExcel(folders));
  if (!opts.prefix.empty()) reportArchiveFailure(ImageArchivePath(folders), ArchiveFile(folders, gen.spill.get()));
  gen.spill.reset();  // closing the spill file deletes it
  const std::string packagingTime = FormatElapsed(startTime, NowNs());
  // The last line comes once the old output is gone: a caller that reads it
  // finds Client as this run leaves it.
  finishOldOutput(oldOutput);
  StopProgress(progress);
  PrintLine({"完成压缩工作，耗时：", packagingTime, "s"});
  return finishRun(opts, HadShortfall() ? EXIT_INCOMPLETE : EXIT_COMPLETE, *counts);
}
