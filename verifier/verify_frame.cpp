/*
 * Begins and ends a verification around the checks themselves. StartVerify returns an exit status
 * when the program has to stop, or nullopt when the checks may go on. EndVerify settles the
 * verdict, finishes the report and prints the closing lines; a running task or an absent output
 * folder ends through it too. Both work on the same VerifyRun, whose problem count decides between
 * passed and failed.
 */
#include "verifier/verify_frame.hpp"

#include <algorithm>
#include <utility>

#include "cli/program.hpp"
#include "layout/task_layout.hpp"
#include "platform/clock.hpp"
#include "platform/console.hpp"
#include "platform/files.hpp"
#include "platform/threads.hpp"
#include "text/quote.hpp"
#include "verifier/summary.hpp"
#include "verifier/verify_run.hpp"

namespace {

// Checking threads at the most: more only contend for the disk.
constexpr int64_t MAX_THREADS = 256;

// Options: parsed and checked; the number of checking threads. Returns the
// exit status when the program ends here.
std::optional<int> takeOptions(const std::vector<std::string>& args, VerifyRun& run) {
  VerifyOptions defaults;
  if (auto status = ParseCommandLine(args, "qrbatch-verify", VerifyOptionDefs(run.opts), VerifyOptionDefs(defaults),
                                     VERIFY_USAGE))
    return *status;
  const VerifyOptions& o = run.opts;
  const OptionCheck threadsNotNegative{o.threadCount < 0, "请通过-threadCount设置不小于0的线程数量"};
  OptionCheck needAmount = NeedQrAmount(o);
  // The amount limits how many source lines are taken, so it is not demanded when the source is
  // left out.
  needAmount.failed = needAmount.failed && !o.outputsOnly;
  if (FirstCheckFailed({NeedTaskId(o), NeedInput(o), threadsNotNegative, needAmount, NeedImagesPerFolder(o)}))
    return VERIFY_USAGE;
  // The cap covers the processor count too and comes before the narrowing to int: 0 on 8 cores
  // gives 8, 1000 gives 256.
  run.threads = static_cast<int>(std::min(o.threadCount == 0 ? ProcessorCores() : o.threadCount, MAX_THREADS));
  // run.sentences is not set yet at this point, so the report option is tested directly.
  if (o.threadCount > MAX_THREADS && o.report != "-")
    PrintLine("校验线程数量最多" + std::to_string(MAX_THREADS) + "个，-threadCount " + std::to_string(o.threadCount) +
              " 按" + std::to_string(MAX_THREADS) + "个运行");
  return std::nullopt;
}

}  // namespace

std::optional<int> StartVerify(const std::vector<std::string>& args, VerifyRun& run, ReportWriter& report,
                               VerifyLock& lock) {
  if (std::optional<int> status = takeOptions(args, run)) return status;
  const VerifyOptions& o = run.opts;
  if (!o.report.empty()) {
    // Opened ahead of the lock and folder checks, so that an early end is written into the report
    // as well.
    if (Error e = report.Open(o.report, o)) {
      PrintLine("无法写入校验报告：" + ConsoleText(e.Text()));
      return VERIFY_USAGE;
    }
    run.report = &report;
    run.sentences = o.report != "-";
  }
  // Taken before the output folder is looked at, since a run could delete that folder in between.
  if (TakeVerifyLock(o.inputFile, o.taskId, lock)) {
    if (run.sentences) PrintLine(lock.busy);
    return EndVerify(run, {Verdict::NotChecked, "task-running", lock.busy}, false);
  }
  run.outDir = OutputFolderPath(o.inputFile, o.taskId);
  run.startNs = NowNs();
  run.showProgress = StderrIsTerminal();
  if (run.sentences) PrintLine("开始校验任务" + std::to_string(o.taskId) + "：" + ConsoleText(run.outDir));
  // Counts as a problem, so the verification can no longer pass even though it goes on.
  if (!lock.problem.empty()) AddProblem(run, Problem{.kind = ProblemKind::TaskLockUnreadable, .message = lock.problem});
  if (IsDirectory(run.outDir)) return std::nullopt;
  const bool file = PathExists(run.outDir);
  Problem p{.kind = file ? ProblemKind::TaskFolderNotAFolder : ProblemKind::TaskFolderMissing,
            .message = (file ? "任务输出文件夹的位置是一个文件：" : "任务输出文件夹不存在：") + run.outDir};
  // Built before p is moved away below.
  const ReportEnd end{Verdict::NotChecked, std::string(ProblemKindName(p.kind)), "[error] : " + ConsoleText(p.message)};
  AddProblem(run, std::move(p));
  return EndVerify(run, end, false);
}

int EndVerify(VerifyRun& run, ReportEnd end, bool summary) {
  const bool running = end.verdict == Verdict::NotChecked && end.whyKind == "task-running";
  // Evaluated twice, for the report and for the return value, because a report that fails to
  // finish raises the count in between.
  const auto status = [&] { return running ? VERIFY_RUNNING : run.problems == 0 ? VERIFY_OK : VERIFY_PROBLEMS; };
  // A caller's Passed or Failed is replaced by what the count says; only NotChecked stands.
  if (end.verdict != Verdict::NotChecked) end.verdict = run.problems == 0 ? Verdict::Passed : Verdict::Failed;
  end.counts.problems = run.problems;
  end.exitStatus = status();
  // Clearing run.report keeps later problems out of a finished report.
  if (ReportWriter* report = std::exchange(run.report, nullptr)) {
    if (Error e = report->Finish(end)) {
      // Only a file fails here (standard output takes what it can), so the lines are on.
      PrintLine("[error] : 写入校验报告失败，" + ConsoleText(e.Text()));
      ++run.problems;
    }
  }
  if (run.sentences && summary) PrintSummary(end.counts, !run.opts.prefix.empty());
  // A running task ends before startNs is set and with nothing checked, so it gets neither a time
  // nor a verdict line.
  if (run.sentences && !running) PrintClosing(run.problems, run.startNs, run.opts.outputsOnly);
  return status();
}
